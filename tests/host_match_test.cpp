// Containment matching of host patterns, and the decision of phase 3.
#include "access/host_match.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "access/rule_lookup.hpp"
#include "harness/files.hpp"

namespace kavrel {
namespace {

TEST(FindSubstring, FirstPositionOrMinusOne) {
  struct {
    std::string s, t;
    long out;
  } cases[] = {
      {"abc", "abc", 0},
      {"abc", "bc", 1},
      {"abc", "abcd", -1},
      {"abc", "", -1},
      {"", "a", -1},
      {"", "", -1},
      {"aaab", "aab", 1},
      {"10.10.1.5", "10.1.", 3},
      {"abcabc", "ca", 2},
      {"Abc", "a", -1},
      {"a\xff"
       "b",
       "\xff", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(find_substring(c.s, c.t), c.out) << c.s << "|" << c.t;
}

TEST(PatternMatches, ContainmentEitherWayByteForByte) {
  struct {
    std::string identity, pattern;
    bool granted;
  } cases[] = {
      {"pc7.lab.example", ".lab.example", true},
      {"lab.example", "pc7.lab.example", true},
      {"PC7.LAB.EXAMPLE", ".lab.example", false},
      {"10.1.2.5", "10.1.2.", true},
      {"110.1.2.5", "10.1.2.", true},
      {"10.10.1.5", "10.1.", true},
      {"hosts.lab.example", "hosts", true},
      {"10.1.2.5", "10.1.3.", false},
      {"", "10.1.2.5", false},
      {"a", std::string(1000, 'b') + "a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern_matches(c.identity, c.pattern), c.granted) << c.identity << "|" << c.pattern;
  }
}

// Phase 3 takes the identity from the environment and the patterns from
// users_path. A users file gone by then: faults/removed_files_test.cpp.
TEST(DecideAccess, IdentityFromTheEnvironment) {
  kavrel_test::temp_dir dir;
  users_path.assign(dir.write("users", "10.1."));
  setenv("REMOTE_ADDR", "10.1.2.3", 1);
  unsetenv("REMOTE_HOST");
  EXPECT_EQ(decide_access(), access_decision::granted);
  unsetenv("REMOTE_ADDR");
  EXPECT_EQ(decide_access(), access_decision::denied);  // no identity at all
  EXPECT_TRUE(remote_identity.empty());
}

}  // namespace
}  // namespace kavrel
