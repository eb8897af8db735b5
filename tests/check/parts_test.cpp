// kavrel-check's own small parts: examples of numeric patterns, and log
// lines taken apart. The parts it shares with the request program are
// tested beside the other core tests (tokens_test, rule_lookup_test).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "check/check.hpp"

namespace kavrel_test {
namespace {

TEST(NumericPattern, ExamplesOfLongerNumbers) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"10.1.", "110.1.2.5"},     {"10.1.2.", "110.1.2.5"},  {"10", "110.1.2.5"},
      {"25.", "125.1.2.5"},       {"05.1.", "105.1.2.5"},    {"192.168.1.1", "192.168.1.10"},
      {".5", "10.50.2.5"},        {".1.25", "10.1.250.5"},   {"255.255.255.255", std::nullopt},
      {"250.1.2.", std::nullopt}, {".1.2.", std::nullopt},   {"1.2.3.4.5", std::nullopt},
      {"10..1", std::nullopt},    {"1.300.2", std::nullopt}, {"lab", std::nullopt},
      {"10.1.x", std::nullopt},   {"...", std::nullopt},
  };
  for (const auto& [pattern, example] : cases) {
    EXPECT_EQ(kavrel::check::longer_number_example(pattern), example) << pattern;
  }
}

TEST(LogLine, TakenApartFromItsEnds) {
  kavrel::check::log_entry e;
  EXPECT_EQ(kavrel::check::parse_log_line(
                "\"k\", \"a\", \"b\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"", e),
            "");
  EXPECT_EQ(e.key, "k");
  EXPECT_EQ(e.client, "a\", \"b");
  EXPECT_EQ(e.date, "Tue Apr 07 08:05:09 1998");
  EXPECT_FALSE(e.granted);
  EXPECT_EQ(kavrel::check::parse_log_line(
                "\"k\", \"\", \"??? ??? ?? ??:??:?? ????\", \"Access Granted\"", e),
            "");
  EXPECT_EQ(e.client, "");
  EXPECT_TRUE(e.granted);
  for (const char* bad : {"", "\"", "\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"",
                          "\"k\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"",
                          "\"k\", \"c\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\" ",
                          "\"k\", \"c\", \"Tue Apr 07 24:05:09 1998\", \"Access Denied\"",
                          "\"k\", \"c\", \"Tue Apr 07 08:05:09 98\", \"Access Denied\""}) {
    EXPECT_NE(kavrel::check::parse_log_line(bad, e), "") << bad;
  }
}

TEST(LogLine, DatesOrderByTime) {
  const std::vector<std::string> in_time_order = {
      "Sat Jan 31 23:59:59 1998", "Sun Feb 01 00:00:00 1998", "Mon Oct 05 09:00:00 1998",
      "Tue Oct 05 10:00:00 1998", "Thu Dec 31 23:59:59 1998", "Fri Jan 01 00:00:00 1999"};
  for (std::size_t i = 0; i + 1 < in_time_order.size(); ++i) {
    EXPECT_LT(*kavrel::check::date_order(in_time_order[i]),
              *kavrel::check::date_order(in_time_order[i + 1]))
        << in_time_order[i];
  }
  EXPECT_EQ(kavrel::check::date_order("??? ??? ?? ??:??:?? ????"), std::nullopt);
}

}  // namespace
}  // namespace kavrel_test
