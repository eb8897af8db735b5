// Tokens of the configuration files, and the lines they start on.
#include "access/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "harness/files.hpp"

namespace kavrel {
namespace {

// A token with the line it starts on; the defaulted comparison lets whole vectors be compared at
// once.
struct placed {
  std::string text;
  std::size_t line;
  bool operator==(const placed&) const = default;
};

// The tokens of `contents`, each gathered whole from its pieces.
std::vector<placed> read_tokens(const std::string& contents, line_counting lines) {
  int fd = kavrel_test::memory_file(contents);
  std::vector<placed> out;
  {
    in_stream in(fd);
    token_reader tokens(in, lines);
    while (tokens.next()) {
      placed& token = out.emplace_back(placed{"", tokens.line()});
      // A token may arrive in several pieces, and an empty one ends it. Each piece is only a view,
      // so it is copied before the next is asked for.
      for (std::string_view piece = tokens.piece(); !piece.empty(); piece = tokens.piece()) {
        token.text += piece;
      }
    }
  }
  close(fd);
  return out;
}

std::vector<std::string> tokens_of(const std::string& contents) {
  std::vector<std::string> out;
  for (const placed& token : read_tokens(contents, line_counting::off)) out.push_back(token.text);
  return out;
}

using list = std::vector<std::string>;

// A zero byte ends a token's text, but the token itself runs on to the next white space: "ab\0cd
// ef" gives "ab" and "ef", and a leading zero byte gives an empty token. Such inputs need an
// explicit length. The byte 0x1c does not separate; its literal is split because the following b
// would be read as another hex digit.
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

// The short token takes bytes 65530 to 65539, so a refill at 65536 falls inside it. The single 'u'
// in the long token shows pieces put together in the wrong order, which a run of equal bytes would
// hide.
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

// Every seventh token, from the first on, is followed by a carriage return and line feed, the
// others by a space.
TEST(Tokens, ManyTokens) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "p" + std::to_string(i) + (i % 7 ? " " : "\r\n");
  list out = tokens_of(text);
  ASSERT_EQ(out.size(), 100000u);
  EXPECT_EQ(out[12345], "p12345");
  EXPECT_EQ(out.back(), "p99999");
}

std::vector<placed> lined_tokens_of(const std::string& contents) {
  return read_tokens(contents, line_counting::on);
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

// The head keeps four bytes, but the size returned is that of the whole text, 200000 for the long
// token. Bytes after a zero byte are not counted, hence 2 for "ab".
TEST(Tokens, HeadsOfLongTokensAndTheSizeOfTheirText) {
  std::string long_token(200000, 't');
  std::string contents = "abcd abcde " + long_token + " " + std::string("ab\0cdefgh", 9) + " z";
  int fd = kavrel_test::memory_file(contents);
  {
    in_stream in(fd);
    token_reader tokens(in);
    text_buffer<4> head;
    struct {
      std::string text;
      bool overlong;
      std::size_t size;
    } expected[] = {
        {"abcd", false, 4}, {"abcd", true, 5}, {"tttt", true, 200000}, {"ab", false, 2}};
    for (const auto& e : expected) {
      ASSERT_TRUE(tokens.next());
      EXPECT_EQ(read_token_text(tokens, head), e.size);
      EXPECT_EQ(head.view(), e.text);
      EXPECT_EQ(head.overlong(), e.overlong);
    }
    // A token left unread, or read in part, is skipped whole.
    ASSERT_TRUE(tokens.next());
    EXPECT_EQ(tokens.piece(), "z");
    EXPECT_FALSE(tokens.next());
  }
  // The first stream has read the descriptor to its end, so the second needs it rewound.
  lseek(fd, 0, SEEK_SET);
  {
    in_stream in(fd);
    token_reader tokens(in);
    ASSERT_TRUE(tokens.next());
    ASSERT_TRUE(tokens.next());
    EXPECT_EQ(tokens.piece(), "abcde");
    ASSERT_TRUE(tokens.next());
    // "abcd abcde " takes 11 bytes, so the first piece of the long token is what remains of the
    // first full buffer. The next() after it must skip the rest across later refills.
    EXPECT_EQ(tokens.piece().size(), in_stream_buffer_size - 11);
    ASSERT_TRUE(tokens.next());
    EXPECT_EQ(tokens.piece(), "ab");
    // The bytes behind the zero byte belong to the token just read and must not come back as one
    // of their own.
    ASSERT_TRUE(tokens.next());
    EXPECT_EQ(tokens.piece(), "z");
    EXPECT_EQ(tokens.piece(), "");
    EXPECT_FALSE(tokens.next());
  }
  close(fd);
}

}  // namespace
}  // namespace kavrel
