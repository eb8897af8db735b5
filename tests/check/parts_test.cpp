// kavrel-check's own small parts: examples of numeric patterns, and log
// lines taken apart. The parts it shares with the request program are
// tested beside the other core tests (tokens_test, rule_lookup_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "check/common/dates.hpp"
#include "check/common/json.hpp"
#include "check/common/path_map.hpp"
#include "check/common/token_list.hpp"
#include "check/common/utf8.hpp"
#include "check/lint/users.hpp"
#include "check/log/entry.hpp"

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

TEST(Ipv6Pattern, TheFormServersGive) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2001:db8::", std::nullopt},
      {"2001:DB8::", "2001:db8::"},
      {"2001:0db8::", "2001:db8::"},
      {"2001:db8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"2001:db8::0:1", "2001:db8::1"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"::1", std::nullopt},
      {"fe80::", std::nullopt},
      {"2001:db8:", std::nullopt},
      {"2001:0DB8:", "2001:db8:"},
      {":00a0:", ":a0:"},
      {"00a0:", std::nullopt},  // may be the end of a group such as 'a00a0'
      {"1:2", std::nullopt},    // one colon: a host name and port, say
      {"::ffff:10.1.2.3", std::nullopt},
      {"::ffff:a01:203", "::ffff:10.1.2.3"},  // mapped: the last 32 bits dotted
      {"0:0:0:0:0:FFFF:0a01:0203", "::ffff:10.1.2.3"},
      {"::102:304", "::1.2.3.4"},  // compatible, outside ::/112
      {"::1:0", "::0.1.0.0"},
      {"::ffff", std::nullopt},  // inside ::/112: written in hex
      {"::ffff:0:0:1", std::nullopt},
      {"lab.example", std::nullopt},
      {"1::2::3", std::nullopt},  // not an address, and nothing to lower or shorten
  };
  for (const auto& [pattern, form] : cases) {
    EXPECT_EQ(kavrel::check::ipv6_server_form(pattern), form) << pattern;
  }
}

// The hash of substrings finds, for every pattern, the first longer one
// that holds it: the same answer as comparing every pair.
TEST(ContainedPatterns, AsEveryPairWouldTell) {
  std::mt19937 random(12);
  for (int round = 0; round < 50; ++round) {
    kavrel::check::token_list patterns;
    std::vector<std::string> texts;
    int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      std::string text;
      int length = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 3);
      texts.push_back(text);
      patterns.add(text, text.size(), static_cast<std::size_t>(i + 1));
    }
    std::vector<std::optional<std::size_t>> holders =
        kavrel::check::containing_patterns(patterns, 255);
    for (std::size_t p = 0; p < texts.size(); ++p) {
      std::optional<std::size_t> expected;
      for (std::size_t q = 0; q < texts.size() && !expected; ++q) {
        if (texts[q].size() > texts[p].size() && texts[q].find(texts[p]) != std::string::npos) {
          expected = q;
        }
      }
      // Only the first pattern of each text is sought.
      bool first =
          std::find(texts.begin(), texts.end(), texts[p]) - texts.begin() == static_cast<long>(p);
      if (first) {
        EXPECT_EQ(holders[p], expected) << texts[p];
      }
    }
  }
}

TEST(LogReading, TakenApartFromItsEnds) {
  kavrel::check::log_entry e;
  EXPECT_EQ(kavrel::check::parse_log_line(
                "\"k\", \"a\"b, c\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"", e),
            "");
  EXPECT_EQ(e.key, "k");
  EXPECT_EQ(e.client, "a\"b, c");
  EXPECT_EQ(e.date, "Tue Apr 07 08:05:09 1998");
  EXPECT_FALSE(e.granted);
  EXPECT_EQ(kavrel::check::parse_log_line(
                "\"k\", \"\", \"??? ??? ?? ??:??:?? ????\", \"Access Granted\"", e),
            "");
  EXPECT_EQ(e.client, "");
  EXPECT_TRUE(e.granted);
  // Escapes of control bytes are read back, but a key never holds 0x09 to
  // 0x0D, so there "\x09" is text.
  EXPECT_EQ(kavrel::check::parse_log_line(
                "\"k\\x01\\x09\", \"a\\x09\\x7f\\x41\", \"Tue Apr 07 08:05:09 1998\", "
                "\"Access Denied\"",
                e),
            "");
  EXPECT_EQ(e.key, "k\x01\\x09");
  EXPECT_EQ(e.client, "a\t\x7f\\x41");
  for (const char* bad :
       {"", "\"", "\"k\", \"a\", \"b\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"",
        "\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"",
        "\"k\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"",
        "\"k\", \"c\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\" ",
        "\"k\", \"c\", \"Tue Apr 07 24:05:09 1998\", \"Access Denied\"",
        "\"k\", \"c\", \"Tue Apr 07 08:05:09 98\", \"Access Denied\""}) {
    EXPECT_NE(kavrel::check::parse_log_line(bad, e), "") << bad;
  }
}

TEST(LogReading, DatesOrderByTime) {
  const std::vector<std::string> in_time_order = {
      "Sat Jan 31 23:59:59 1998", "Sun Feb 01 00:00:00 1998", "Mon Oct 05 09:00:00 1998",
      "Tue Oct 05 10:00:00 1998", "Thu Dec 31 23:59:59 1998", "Fri Jan 01 00:00:00 1999"};
  for (std::size_t i = 0; i + 1 < in_time_order.size(); ++i) {
    EXPECT_LT(*kavrel::check::iso_date_of(in_time_order[i]),
              *kavrel::check::iso_date_of(in_time_order[i + 1]))
        << in_time_order[i];
  }
  EXPECT_EQ(kavrel::check::iso_date_of("??? ??? ?? ??:??:?? ????"), std::nullopt);
}

// A date that no clock gives is not a date of the log, and its line is not
// in the log's format.
TEST(LogReading, ImpossibleDatesAreNotDates) {
  const std::vector<std::pair<std::string, bool>> dates = {
      {"Tue Feb 29 12:00:00 2000", true},  {"Sat Feb 31 23:59:60 0000", false},
      {"Sun Feb 29 12:00:00 1998", false}, {"Fri Apr 31 12:00:00 1998", false},
      {"Thu Dec 31 23:59:60 1998", true},  {"Thu Dec 31 24:00:00 1998", false},
      {"Mon Jun 00 12:00:00 1998", false}, {"Sat Feb 29 12:00:00 1900", false}};
  for (const auto& [date, exists] : dates) {
    EXPECT_EQ(kavrel::check::iso_date_of(date).has_value(), exists) << date;
    kavrel::check::log_entry e;
    std::string line = "\"k\", \"c\", \"" + date + "\", \"Access Denied\"";
    EXPECT_EQ(kavrel::check::parse_log_line(line, e).empty(), exists) << date;
  }
  for (const auto& [since, exists] :
       std::vector<std::pair<std::string, bool>>{{"2024-02-29", true},
                                                 {"2026-02-29", false},
                                                 {"2026-13-45", false},
                                                 {"2026-12-21T25:99", false},
                                                 {"2026-12-21T23:59:60", true},
                                                 {"9999-99-99T99:99:99", false},
                                                 {"2026-12-21T08:30", true}}) {
    EXPECT_EQ(kavrel::check::is_possible_iso_date(since), exists) << since;
  }
}

// The length of the UTF-8 sequence at the front of a text: only the
// shortest form of a code point up to U+10FFFF that is no surrogate.
TEST(PathMap, PathsUnderLiveReadUnderCandidate) {
  struct row {
    const char* live;
    const char* candidate;
    const char* path;
    const char* read;
  };
  const row rows[] = {
      {"/srv/shop", "/srv/next", "/srv/shop/users", "/srv/next/users"},
      {"/srv/shop", "/srv/next", "/srv/shop", "/srv/next"},
      {"/srv/shop/", "/srv/next/", "/srv/shop/users", "/srv/next/users"},
      {"/srv/shop", "/srv/next", "/srv/shopping/users", "/srv/shopping/users"},
      {"/srv/shop", "/srv/next", "/etc/users", "/etc/users"},
      {"/", "/copy", "/dormast/conf/kavrel.ini", "/copy/dormast/conf/kavrel.ini"},
      {"/", "/copy/", "/", "/copy/"},
      {"/srv/shop", "/", "/srv/shop/users", "/users"},
      {"/srv/shop", "/", "/srv/shop", "/"},
      {"/", "/copy", "relative/users", "relative/users"},
  };
  for (const row& r : rows) {
    kavrel::check::set_path_map(r.live, r.candidate);
    kavrel::check::follow_path_map(true);
    EXPECT_EQ(kavrel::check::mapped_path(r.path), r.read)
        << r.live << "=" << r.candidate << " " << r.path;
  }
  kavrel::check::follow_path_map(false);
}

TEST(Utf8Sequence, ValidFormsOnly) {
  struct row {
    const char* name;
    std::string bytes;
    std::size_t length;
  };
  const std::vector<row> rows = {
      {"ASCII letter", "A", 1},
      {"NUL", std::string(1, '\0'), 1},
      {"DEL", "\x7f", 1},
      {"two bytes, then more", "\xc3\xa9!", 2},
      {"C1 control", "\xc2\x80", 2},
      {"overlong two bytes", "\xc0\x80", 0},
      {"overlong two bytes from C1", "\xc1\xbf", 0},
      {"lone continuation", "\x80", 0},
      {"three bytes", "\xe2\x82\xac", 3},
      {"least of E0", "\xe0\xa0\x80", 3},
      {"overlong three bytes", "\xe0\x9f\xbf", 0},
      {"last before the surrogates", "\xed\x9f\xbf", 3},
      {"surrogate", "\xed\xa0\x80", 0},
      {"four bytes", "\xf0\x9f\x98\x80", 4},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", 4},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"lead past F4", "\xf5\x80\x80\x80", 0},
      {"cut short", "\xe2\x82", 0},
      {"ASCII in place of the second byte", "\xc3\x41", 0},
      {"ASCII in place of the third byte", "\xe2\x82\x41", 0},
      {"ASCII in place of the fourth byte", "\xf0\x9f\x98\x41", 0},
  };
  for (const row& r : rows) EXPECT_EQ(kavrel::check::utf8_sequence(r.bytes), r.length) << r.name;
}

// The JSON writer takes its calls in the order of the document only: where
// the build checks its invariants, a call out of that order ends the
// process rather than write a document that is not JSON. A build that
// does not check them has no such tests (rather than tests that skip).
#ifdef KAVREL_CHECK_INVARIANTS
using kavrel::check::json_writer;

struct misuse {
  const char* id;
  const char* name;  // the document the calls would write
  void (*calls)(json_writer& json);
  const char* report;
};

void PrintTo(const misuse& m, std::ostream* out) {
  *out << m.name;
}

class JsonWriterMisuse : public ::testing::TestWithParam<misuse> {};

TEST_P(JsonWriterMisuse, EndsTheProcess) {
  const misuse& m = GetParam();
  EXPECT_DEATH(
      {
        json_writer json;
        m.calls(json);
      },
      std::string("kavrel: invariant broken at .*json.cpp:.*: .*") + m.report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonWriterMisuse,
    ::testing::Values(
        misuse{"ArrayClosedInAnObject", "{ \"a\": [} ]",
               [](json_writer& j) { j.begin_object().key("a").begin_array().end_object(); },
               "closers_.back\\(\\) == bracket"},
        misuse{"ArrayClosedAsObject", "[ }", [](json_writer& j) { j.begin_array().end_object(); },
               "closers_.back\\(\\) == bracket"},
        misuse{"NothingOpen", "}", [](json_writer& j) { j.end_object(); }, "!closers_.empty\\(\\)"},
        misuse{"KeyWithoutValue", "{ \"a\": }",
               [](json_writer& j) { j.begin_object().key("a").end_object(); }, "!after_key_"},
        misuse{"KeyAtTheTop", "\"a\": 1", [](json_writer& j) { j.key("a").number(1); },
               "!closers_.empty\\(\\)"},
        misuse{"KeyInAnArray", "[ \"a\": 1 ]", [](json_writer& j) { j.begin_array().key("a"); },
               "closers_.back\\(\\) == '}'"},
        misuse{"KeyAfterKey", "{ \"a\": \"b\": 1 }",
               [](json_writer& j) { j.begin_object().key("a").key("b"); }, "!after_key_"},
        misuse{"ValueWithoutKey", "{ 1 }", [](json_writer& j) { j.begin_object().number(1); },
               "closers_.back\\(\\) == ']'"}),
    [](const ::testing::TestParamInfo<misuse>& param) { return std::string(param.param.id); });
#endif

}  // namespace
}  // namespace kavrel_test
