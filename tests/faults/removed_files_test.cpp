// Files removed after the rule lookup found them, before they are used:
// the lookup keeps none of them open, so each use opens its file afresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/reply_page.hpp"
#include "access/rule_lookup.hpp"
#include "form/form_reader.hpp"
#include "harness/in_child.hpp"
#include "harness/log_fields.hpp"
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

// Each file gone before its use: the users file is denied as one that
// cannot be opened; a page that is gone gets its "Missing" page and status
// -1. The decision is logged either way.
TEST(RemovedAfterLookup, EachFileGoneBeforeItsUse) {
  struct removal_case {
    const char* removed;
    const char* addr;
    const char* verdict;
    std::optional<page> missing;  // the error page sent, if any
  };
  const removal_case cases[] = {
      {"users", "10.0.0.1", "Access Denied", std::nullopt},
      {"ok", "10.0.0.1", "Access Granted", page::missing_ok_file},
      {"no", "10.9.9.9", "Access Denied", page::missing_not_ok_file},
  };
  for (const removal_case& c : cases) {
    served_site s;
    look_up_rule(s, c.addr);
    ASSERT_EQ(std::remove(s.path(c.removed).c_str()), 0) << c.removed;
    child_result r = run_in_child([] {
      kavrel::access_decision decision = kavrel::decide_access();
      kavrel::write_access_log(decision);
      kavrel::send_page_file(decision);
    });
    if (c.missing) {
      EXPECT_EQ(r.out, error_page(*c.missing, s.path(c.removed))) << c.removed;
      EXPECT_EQ(r.status, 255) << c.removed;
    } else {
      EXPECT_EQ(r.out, s.not_ok_page()) << c.removed;
      EXPECT_EQ(r.status, 0) << c.removed;
    }
    std::vector<std::string> lines = s.log_lines();
    ASSERT_EQ(lines.size(), 1u) << c.removed;
    std::optional<log_fields> fields = split_log_line(lines[0]);
    ASSERT_TRUE(fields) << lines[0];
    EXPECT_EQ(fields->verdict, c.verdict) << c.removed;
  }
}

}  // namespace
}  // namespace kavrel_test
