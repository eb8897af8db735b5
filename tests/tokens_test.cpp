// Tokens of the configuration files, and the lines they start on.
#include "access/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "harness/files.hpp"

namespace kavrel {
namespace {

std::vector<std::string> tokens_of(const std::string& contents) {
  int fd = kavrel_test::memory_file(contents);
  in_stream in(fd);
  std::string scratch;
  std::string_view token;
  std::vector<std::string> out;
  while (next_token(in, scratch, token)) out.emplace_back(token);
  close(fd);
  return out;
}

using list = std::vector<std::string>;

TEST(Tokens, SeparatedByTheSixWhiteSpaceBytes) {
  struct {
    std::string in;
    list out;
  } cases[] = {
      {"", {}},
      {" \t\n\v\f\r", {}},
      {"a", {"a"}},
      {"  k1 u1\r\nok1\tno1  ", {"k1", "u1", "ok1", "no1"}},
      {"a\vb\fc", {"a", "b", "c"}},
      {"# old rules", {"#", "old", "rules"}},
      {"\"q\" ;x= \x80\xff", {"\"q\"", ";x=", "\x80\xff"}},
      {"no-final-end", {"no-final-end"}},
      {std::string("ab\0cd ef", 8), {"ab", "ef"}},
      {std::string("\0x y", 4), {"", "y"}},
      {"a\x1c"
       "b",
       {"a\x1c"
        "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.in), c.out) << c.in;
}

TEST(Tokens, TokensAcrossBufferRefillsArriveWhole) {
  std::string long_token(200000, 't');
  long_token[70000] = 'u';
  std::string padding(65530, ' ');
  list out = tokens_of(padding + "abcdefghij " + long_token + "\nlast");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "abcdefghij");
  EXPECT_EQ(out[1], long_token);
  EXPECT_EQ(out[2], "last");
}

TEST(Tokens, ManyTokens) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "p" + std::to_string(i) + (i % 7 ? " " : "\r\n");
  list out = tokens_of(text);
  ASSERT_EQ(out.size(), 100000u);
  EXPECT_EQ(out[12345], "p12345");
  EXPECT_EQ(out.back(), "p99999");
}

struct placed {
  std::string text;
  std::size_t line;
  bool operator==(const placed&) const = default;
};

std::vector<placed> lined_tokens_of(const std::string& contents) {
  int fd = kavrel_test::memory_file(contents);
  in_stream in(fd);
  std::string scratch;
  std::string_view token;
  std::size_t line = 1;
  std::vector<placed> out;
  while (next_token(in, scratch, token, line)) out.push_back({std::string(token), line});
  close(fd);
  return out;
}

TEST(TokenLines, LinesWhereTokensStart) {
  EXPECT_EQ(lined_tokens_of(""), std::vector<placed>{});
  EXPECT_EQ(lined_tokens_of("a b\n\nc\r\n\td\n"),
            (std::vector<placed>{{"a", 1}, {"b", 1}, {"c", 3}, {"d", 4}}));
  // Vertical tab, form feed and carriage return separate but end no line.
  EXPECT_EQ(lined_tokens_of("a\vb\fc\rd"),
            (std::vector<placed>{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}));
  EXPECT_EQ(lined_tokens_of(std::string("k\0ey x", 6)), (std::vector<placed>{{"k", 1}, {"x", 1}}));
}

TEST(TokenLines, AcrossBufferRefills) {
  std::string blank(65530, ' ');
  blank[10] = '\n';
  std::string long_token(70000, 't');
  std::vector<placed> got = lined_tokens_of(blank + "abcdefghij\n\n" + long_token + "\nz");
  EXPECT_EQ(got, (std::vector<placed>{{"abcdefghij", 2}, {long_token, 4}, {"z", 5}}));
}

}  // namespace
}  // namespace kavrel
