// Files removed after the rule lookup found them, before they are used:
// the lookup keeps none of them open, so each use opens its file afresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/reply_page.hpp"
#include "access/rule_lookup.hpp"
#include "form/form_reader.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// Sets up phases 1 and 2 for a request to `s` from `addr`, and runs the
// lookup, which finds every file in place.
void look_up_rule(const served_site& s, const char* addr) {
  static const std::string homes = accepted_homes_file();
  kavrel::accepted_homes_file = homes.c_str();
  kavrel::home_dir.assign(s.home());
  kavrel::form_key.assign("k");
  unsetenv("REMOTE_HOST");
  setenv("REMOTE_ADDR", addr, 1);
  kavrel::find_access_rule();
  ASSERT_EQ(kavrel::users_path.view(), s.path("users"));
}

TEST(RemovedAfterLookup, UsersFileDenies) {
  served_site s;
  look_up_rule(s, "10.0.0.1");
  ASSERT_EQ(std::remove(s.path("users").c_str()), 0);
  EXPECT_EQ(kavrel::decide_access(), kavrel::access_decision::denied);
}

// The decision is logged; the page that is gone is answered with its
// "Missing" page and status -1.
TEST(RemovedAfterLookup, PageGivesItsMissingPage) {
  struct page_case {
    const char* addr;
    const char* page;
    kavrel_test::page missing;
  };
  for (const page_case& c : {page_case{"10.0.0.1", "ok", page::missing_ok_file},
                             page_case{"10.9.9.9", "no", page::missing_not_ok_file}}) {
    served_site s;
    look_up_rule(s, c.addr);
    ASSERT_EQ(std::remove(s.path(c.page).c_str()), 0);
    kavrel::access_decision decision = kavrel::decide_access();
    kavrel::write_access_log(decision);
    EXPECT_EQ(s.log_lines().size(), 1u) << c.page;
    const std::string reply = s.path("reply");
    EXPECT_EXIT(
        {
          dup2(open(reply.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          kavrel::send_page_file(decision);
        },
        ::testing::ExitedWithCode(255), "")
        << c.page;
    EXPECT_EQ(read_file(reply), error_page(c.missing, s.path(c.page))) << c.page;
  }
}

}  // namespace
}  // namespace kavrel_test
