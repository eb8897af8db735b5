// Containment matching of host patterns.
#include "access/host_match.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kavrel
