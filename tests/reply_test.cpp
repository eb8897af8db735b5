// The reply header, the eight error pages as they are sent, and the HTML
// escaping of the values shown in them.
#include "reply/reply.hpp"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "base/process.hpp"
#include "harness/files.hpp"
#include "harness/in_child.hpp"
#include "harness/pages.hpp"

namespace kavrel {
namespace {

using kavrel_test::run_in_child;

// Sending an error page ends the process, so each case runs in a child of its own. The exit status
// -1 reaches the parent as its low eight bits, 255, while a child whose work merely returned would
// end with 0.
TEST(ErrorPages, SentBehindTheHeaderWithStatusMinusOne) {
  struct page_case {
    error_page page;
    std::string value;
    // When set, three dots follow the escaped value, so "users&" is shown as "users&amp;...".
    bool cut;
    std::string shown;  // the value as the page shows it
  };
  const page_case cases[] = {
      {error_page::wrong_syntax, "", false, ""},
      {error_page::wrong_cgi_call, "", false, ""},
      {error_page::empty_or_missing_key, "", false, ""},
      {error_page::missing_start_up_file, "/h/dormast/conf/kavrel.ini", false,
       "/h/dormast/conf/kavrel.ini"},
      {error_page::missing_key, "a<b>&\"c'%", false, "a&lt;b&gt;&amp;&quot;c'%"},
      {error_page::missing_users_file, "users&", true, "users&amp;..."},
      {error_page::missing_ok_file, "", false, ""},
      {error_page::missing_not_ok_file, "\xff\x01", false, "\xff\x01"},
  };
  for (const page_case& c : cases) {
    kavrel_test::child_result r = run_in_child([&] {
      send_reply_header();
      send_error_page(c.page, c.value, c.cut);
    });
    EXPECT_EQ(r.out, kavrel_test::error_reply(c.page, c.shown)) << error_page_heading(c.page);
    EXPECT_EQ(r.status, 255) << error_page_heading(c.page);
  }
}

// Each byte is replaced once and the replacement is not looked at again, so "&&" gives
// "&amp;&amp;" and nothing longer. Percent signs come out as given, which they would not if the
// value were used as a format. An apostrophe and the byte 0xff pass unchanged.
TEST(HtmlEscaping, TheFourSpecialBytes) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain/path.ini", "plain/path.ini"},
      {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
      {"%s %d %%", "%s %d %%"},
      {"&&", "&amp;&amp;"},
      {"'\xff", "'\xff"},
  };
  for (const auto& c : cases) {
    kavrel_test::child_result r = run_in_child([&] { put_html_escaped(reply_out, c.in); });
    EXPECT_EQ(r.out, c.out) << c.in;
  }
}

}  // namespace
}  // namespace kavrel
