// The parts kavrel-check shares with the request program and its own
// small parts: tokens with their lines, the rule reader, examples of
// numeric patterns, and log lines taken apart.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "check/check.hpp"
#include "harness/files.hpp"

namespace kavrel_test {
namespace {

struct placed {
  std::string text;
  std::size_t line;
  bool operator==(const placed&) const = default;
};

std::vector<placed> tokens_of(const std::string& contents) {
  temp_dir dir;
  int fd = open(dir.write("f", contents).c_str(), O_RDONLY);
  kavrel::in_stream in(fd);
  kavrel::token_reader tokens(in, kavrel::line_counting::on);
  std::vector<placed> out;
  while (tokens.next()) {
    placed& token = out.emplace_back(placed{"", tokens.line()});
    for (std::string_view piece = tokens.piece(); !piece.empty(); piece = tokens.piece()) {
      token.text += piece;
    }
  }
  close(fd);
  return out;
}

TEST(TokenLines, LinesWhereTokensStart) {
  EXPECT_EQ(tokens_of(""), std::vector<placed>{});
  EXPECT_EQ(tokens_of("a b\n\nc\r\n\td\n"),
            (std::vector<placed>{{"a", 1}, {"b", 1}, {"c", 3}, {"d", 4}}));
  // Vertical tab, form feed and carriage return separate but end no line.
  EXPECT_EQ(tokens_of("a\vb\fc\rd"), (std::vector<placed>{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}));
  EXPECT_EQ(tokens_of(std::string("k\0ey x", 6)), (std::vector<placed>{{"k", 1}, {"x", 1}}));
}

TEST(TokenLines, AcrossBufferRefills) {
  std::string blank(65530, ' ');
  blank[10] = '\n';
  std::string long_token(70000, 't');
  std::vector<placed> got = tokens_of(blank + "abcdefghij\n\n" + long_token + "\nz");
  EXPECT_EQ(got, (std::vector<placed>{{"abcdefghij", 2}, {long_token, 4}, {"z", 5}}));
}

TEST(RuleReader, GroupsFieldsAndLines) {
  temp_dir dir;
  int fd = open(dir.write("ini", "k1 u1\nok1 no1 k2\n\nu2\n").c_str(), O_RDONLY);
  kavrel::in_stream in(fd);
  kavrel::key_text key;
  kavrel::path_text users, ok, not_ok;
  kavrel::rule_reader rules(in, key, users, ok, not_ok, kavrel::line_counting::on);
  ASSERT_TRUE(rules.next());
  EXPECT_EQ(rules.fields(), 4);
  EXPECT_EQ(key.view(), "k1");
  EXPECT_EQ(not_ok.view(), "no1");
  EXPECT_EQ(rules.token(0).line, 1u);
  EXPECT_EQ(rules.token(3).line, 2u);
  ASSERT_TRUE(rules.next());
  EXPECT_EQ(rules.fields(), 2);
  EXPECT_EQ(key.view(), "k2");
  EXPECT_EQ(users.view(), "u2");
  EXPECT_EQ(ok.view(), "ok1");  // kept from the group before
  EXPECT_EQ(rules.token(0).line, 2u);
  EXPECT_EQ(rules.token(1).line, 4u);
  EXPECT_EQ(rules.token(2).line, 2u);  // where the kept value was read
  EXPECT_FALSE(rules.next());
  close(fd);
}

TEST(RuleReader, KeysSelectRulesWhole) {
  kavrel::key_text rule, wanted;
  rule.assign("alpha");
  for (const char* other : {"Alpha", "alpha2", "alph", ""}) {
    wanted.assign(other);
    EXPECT_FALSE(kavrel::key_selects_rule(rule, wanted)) << other;
  }
  wanted.assign("alpha");
  EXPECT_TRUE(kavrel::key_selects_rule(rule, wanted));
  std::string long_key(68, 'k');
  rule.assign(long_key);
  wanted.assign(long_key);
  EXPECT_FALSE(kavrel::key_selects_rule(rule, wanted));
}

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
