// Containment matching of host patterns, and the decision of phase 3.
#include "access/host_match.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// The rows repeat parts of the identity, so a mismatch must fall back to the longest beginning
// still matched instead of starting afresh. For "abcabd" in "abcabcabd", the second c breaks a
// match of five bytes, yet the "ab" before it begins the match at 3.
TEST(IdentitySearch, FindsTheIdentityHoweverTheTextIsCut) {
  struct {
    std::string identity, text;
  } cases[] = {
      {"aab", "aaab"},
      {"aab", "abaab"},
      {"abab", "abaabab"},
      {"10.1.", "10.10.1.5"},
      {"abc", "ab"},
      {"abc", "acbabd"},
      {"aaaa", "aaabaaa"},
      {"x", "yyyy"},
      {"a\xff",
       "\xff\xff"
       "a\xff"},
      {"abcabd", "abcabcabd"},
      {"abcabd", "abcabcab"},
  };
  for (const auto& c : cases) {
    // find_substring on the whole text supplies the expected answer, so this test builds on the
    // one for that function.
    bool holds = find_substring(c.text, c.identity) >= 0;
    // Every cut of the text into two pieces, and byte by byte.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      detail::identity_search search(c.identity);
      search.feed(std::string_view(c.text).substr(0, cut));
      // The second feed must answer for both pieces together, also when the first already held the
      // identity or when one piece is empty.
      EXPECT_EQ(search.feed(std::string_view(c.text).substr(cut)), holds)
          << c.identity << "|" << c.text << "|" << cut;
    }
    detail::identity_search search(c.identity);
    for (char byte : c.text) search.feed({&byte, 1});
    EXPECT_EQ(search.found(), holds) << c.identity << "|" << c.text;
    // A restart must forget an earlier find, so that one search can serve several texts.
    search.restart();
    EXPECT_FALSE(search.found());
  }
}

// The users file `contents` matched against `identity`.
users_match match_contents(const std::string& contents, const std::string& identity) {
  int fd = memfd_create("users", 0);
  EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  // Writing moved the offset to the end, and the stream reads from the current offset.
  lseek(fd, 0, SEEK_SET);
  users_match match;
  {
    // The inner block ends the stream's life before its descriptor is closed.
    in_stream in(fd);
    match = match_users_file(in, identity, line_counting::on);
  }
  close(fd);
  return match;
}

TEST(MatchUsersFile, PatternsLongerThanTheirRoomGrantByHoldingTheIdentity) {
  const std::string identity = "pc7.lab.example";
  // The stream's buffer ends inside the identity, at every byte of it.
  for (std::size_t split = 0; split <= identity.size(); ++split) {
    // The "q" line takes 2 bytes, so the identity starts `split` bytes before the end of the first
    // buffer. At 0 it lies wholly behind that end; at 15, its full length, it ends exactly there.
    std::string users =
        "q\n" + std::string(in_stream_buffer_size - 2 - split, 'x') + identity + "y";
    users_match m = match_contents(users, identity);
    ASSERT_EQ(m.decision, access_decision::granted) << split;
    EXPECT_TRUE(m.pattern->head.overlong());
    // Only the first identity_room bytes of an overlong pattern are kept, here all x, while size
    // still counts the whole pattern: everything but "q" and its newline.
    EXPECT_EQ(m.pattern->head.view(), std::string(identity_room, 'x'));
    EXPECT_EQ(m.pattern->size, users.size() - 2);
    EXPECT_EQ(m.pattern->line, 2u);
    EXPECT_FALSE(m.pattern->in_identity);
  }
  // The refused rows each come close: the identity without its last letter, the identity behind a
  // zero byte that ends the pattern's text, and long patterns of which only the beginning occurs
  // in the identity.
  struct {
    const char* name;
    std::string users;
    bool granted;
  } cases[] = {
      {"held at the end of a megabyte", std::string(1 << 20, 'x') + identity, true},
      {"not held", std::string(1 << 20, 'x') + "pc7.lab.exampl", false},
      {"held behind a zero byte, past the text", "q" + std::string(1, '\0') + identity, false},
      {"a long pattern's head is never taken for the pattern",
       "lab.example" + std::string(identity_room, 'z'), false},
      {"the identity's head in a long pattern", identity.substr(0, 5) + std::string(300, 'q'),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_contents(c.users, identity).decision == access_decision::granted, c.granted)
        << c.name;
  }
}

// Phase 3 takes the identity from the environment and the patterns from
// users_path. A users file gone by then: faults/removed_files_test.cpp.
TEST(DecideAccess, IdentityFromTheEnvironment) {
  kavrel_test::temp_dir dir;
  users_path.assign(dir.write("users", "10.1."));
  setenv("REMOTE_ADDR", "10.1.2.3", 1);
  // REMOTE_HOST is cleared so that a value from the tests' own environment cannot take part in the
  // decision.
  unsetenv("REMOTE_HOST");
  EXPECT_EQ(decide_access(), access_decision::granted);
  unsetenv("REMOTE_ADDR");
  // The users file is unchanged, so the denial comes from the missing address alone;
  // remote_identity must not keep the value of the first call.
  EXPECT_EQ(decide_access(), access_decision::denied);  // no identity at all
  EXPECT_TRUE(remote_identity.empty());
}

}  // namespace
}  // namespace kavrel
