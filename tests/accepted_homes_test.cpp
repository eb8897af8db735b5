// The reading of the accepted homes file and the locations below a home.
// What a failed open or read of the file does to a request:
// rule_lookup_test.cpp.
#include "access/accepted_homes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/sys.hpp"
#include "harness/files.hpp"

namespace kavrel {
namespace {

// The entries of `text`, an over-long one shown as its kept head and "...".
std::vector<std::string> entries_of(const std::string& text) {
  int fd = kavrel_test::memory_file(text);
  std::vector<std::string> out;
  {
    in_stream in(fd);
    homes_reader homes(in);
    home_text home;
    while (homes.next(home)) {
      out.push_back(std::string(home.view()) + (home.overlong() ? "..." : ""));
    }
  }
  close(fd);
  return out;
}

TEST(HomesReader, EntriesAreTheTokens) {
  const std::string longest(accepted_home_room, 'a');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"empty", "", {}},
      {"separators only", " \t\r\n\v\f", {}},
      {"one a line", "/srv/a\n/srv/b\n", {"/srv/a", "/srv/b"}},
      {"several on a line, no end", "/srv/a /srv/b\t/srv/c", {"/srv/a", "/srv/b", "/srv/c"}},
      {"comment-like tokens are entries", "# old\n/srv/a", {"#", "old", "/srv/a"}},
      {"the longest", longest, {longest}},
      {"one byte too long", longest + "b /srv/a", {longest + "...", "/srv/a"}},
      {"text ends at a zero byte", std::string("/srv/a\0x /srv/b", 15), {"/srv/a", "/srv/b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(entries_of(c.text), c.entries) << c.name;
}

TEST(HomesReader, LookUpOnAnOpenFile) {
  const std::string longest(accepted_home_room, 'a');
  const struct {
    const char* name;
    std::string home;
    home_answer answer;
  } cases[] = {
      {"first", "/srv/a", home_answer::accepted},
      {"last", longest, home_answer::accepted},
      {"a prefix of an entry", "/srv", home_answer::not_accepted},
      {"case differs", "/SRV/A", home_answer::not_accepted},
      {"the head of an over-long entry", longest.substr(0, 10), home_answer::not_accepted},
  };
  for (const auto& c : cases) {
    int fd = kavrel_test::memory_file("/srv/a\n" + longest + "b\n" + longest + "\n");
    EXPECT_EQ(look_up_home(c.home, fd), c.answer) << c.name;
    close(fd);
  }
}

// The first entries read for the confinement, then the lookup going on in
// the same reading: the answer is look_up_home()'s.
TEST(RequestHomes, FirstEntriesThenTheLookup) {
  const struct {
    const char* name;
    const char* text;  // none: the file is missing
    std::size_t count;
    std::string home;
    bool all_read;
    std::size_t kept;
    home_answer answer;
  } cases[] = {
      {"fewer than asked", "/a /b", 3, "/b", true, 2, home_answer::accepted},
      {"as many as asked", "/a /b /c", 3, "/c", true, 3, home_answer::accepted},
      {"one more than asked", "/a /b /c /d", 3, "/d", false, 3, home_answer::accepted},
      {"found far behind", "/a /b /c /d /e /f", 3, "/f", false, 3, home_answer::accepted},
      {"among the first", "/a /b /c /d /e /f", 3, "/a", false, 3, home_answer::accepted},
      {"not there, more asked", "/a /b", 3, "/x", true, 2, home_answer::not_accepted},
      {"not there, behind", "/a /b /c /d /e", 3, "/x", false, 3, home_answer::not_accepted},
      {"no home named", "/a /b /c /d", 3, "", false, 3, home_answer::not_accepted},
      {"empty", "", 3, "/a", true, 0, home_answer::not_accepted},
      {"missing", nullptr, 3, "/a", true, 0, home_answer::not_accepted},
  };
  for (const auto& c : cases) {
    kavrel_test::temp_dir dir;
    std::string path = c.text ? dir.write("homes", c.text) : dir.path() + "/none";
    request_homes homes;
    homes.read_first(path.c_str(), c.count);
    EXPECT_EQ(homes.all_read(), c.all_read) << c.name;
    EXPECT_EQ(homes.first().size(), c.kept) << c.name;
    EXPECT_EQ(homes.look_up(c.home, path.c_str()), c.answer) << c.name;
    EXPECT_EQ(look_up_home(c.home, path.c_str()), c.answer) << c.name;
  }
  kavrel_test::temp_dir dir;
  request_homes unread;
  EXPECT_EQ(unread.look_up("/a", (dir.path() + "/none").c_str()), home_answer::not_accepted);
  request_homes a_directory;
  a_directory.read_first(dir.path().c_str(), 3);
  EXPECT_TRUE(a_directory.all_read());
  EXPECT_EQ(a_directory.look_up("/a", dir.path().c_str()), home_answer::unreadable);
}

// Reads of at most read_size bytes, so that entries fall across reads.
std::size_t read_size = 0;
ssize_t short_read(int fd, void* buf, std::size_t count) {
  return ::read(fd, buf, std::min(count, read_size));
}

// Whether `home` is an entry of `text` as the file's rules make entries:
// runs of bytes other than the separators, each one's text ending at its
// first zero byte, none longer than its room.
bool listed(const std::string& text, const std::string& home) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(std::string(" \t\n\v\f\r"), at);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(at, end - at);
    entry = entry.substr(0, entry.find('\0'));
    if (!entry.empty() && entry == home && entry.size() <= accepted_home_room) return true;
    at = end + 1;
  }
  return false;
}

// The search over the bytes as they come agrees with the entries one by
// one, in reads of any size: every file made of a few pieces that look
// like a home, part of one, or one inside another token.
TEST(HomesReader, FindAgreesWithTheEntries) {
  const std::string longest(accepted_home_room, 'a');
  const std::vector<std::string> pieces = {
      "/a",   "/ab",   "x/a",        std::string("/a\0b", 4), std::string("b\0/a", 4), " ", "\n",
      "\t\r", longest, longest + "a"};
  const std::vector<std::string> homes = {"/a", "/ab", "a", "/a b", longest, longest + "a", ""};
  for (std::size_t size : {1UL, 2UL, 3UL, 5UL, 64UL}) {
    read_size = size;
    sys.read = short_read;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        for (std::size_t k = 0; k < pieces.size(); ++k) {
          std::string text = pieces[i] + pieces[j] + pieces[k];
          for (const std::string& home : homes) {
            int fd = kavrel_test::memory_file(text);
            home_answer expected =
                listed(text, home) ? home_answer::accepted : home_answer::not_accepted;
            ASSERT_EQ(look_up_home(home, fd), expected)
                << "reads of " << size << ", home '" << home << "' in '" << text << "'";
            // The same, going on behind the first entry that the first step
            // of the confinement read.
            std::string path = "/proc/self/fd/" + std::to_string(fd);
            request_homes first_read;
            first_read.read_first(path.c_str(), 1);
            ASSERT_EQ(first_read.look_up(home, path.c_str()), expected)
                << "behind the first entry, reads of " << size << ", home '" << home << "' in '"
                << text << "'";
            close(fd);
          }
        }
      }
    }
    sys = real_sys_calls();
  }
}

// A long file is searched a block of places at a time. The home at each
// place of a block and across the end of a read, among other entries and
// entries that come near it (of its length and with its last byte, each
// differing from it in one place; longer ones that hold it), the entries a
// block cannot be passed over for.
TEST(HomesReader, FindInALongFile) {
  const std::string home = "/srv/www/b7";
  const struct {
    const char* name;
    std::string text;  // set among the other entries
    bool accepted;
  } cases[] = {
      {"a line of its own", "\n/srv/www/b7\n", true},
      {"between a space and a tab", " /srv/www/b7\t", true},
      {"its text ended by a zero byte", std::string("\n/srv/www/b7\0x\n", 15), true},
      {"behind a zero byte", std::string("\nx\0/srv/www/b7\n", 15), false},
      {"the head of a longer entry", "\n/srv/www/b70\n", false},
      {"the tail of a longer entry", "\nx/srv/www/b7\n", false},
      {"beside bytes that separate nothing", "\n\x01/srv/www/b7\x02\n", false},
      {"its last byte other", "\n/srv/www/b8\n", false},
      {"a byte inside other", "\n/srv/wxw/b7\n", false},
  };
  const std::string near = "/srv/www/a7\n/srv/wwx/b7 /srv/www/b70\t/x\n/srv/vww/b7\n";
  std::string far;
  while (far.size() < 4000) far += "/var/lib/site/data\n/opt/pages\t";
  for (std::size_t size : {std::size_t{4096}, in_stream_buffer_size}) {
    read_size = size;
    sys.read = short_read;
    for (const auto& c : cases) {
      for (std::size_t shift = 0; shift < 300; ++shift) {
        std::string text = near + far + std::string(shift, ' ') + c.text + far + near;
        ASSERT_EQ(listed(text, home), c.accepted) << c.name;
        int fd = kavrel_test::memory_file(text);
        home_answer expected = c.accepted ? home_answer::accepted : home_answer::not_accepted;
        EXPECT_EQ(look_up_home(home, fd), expected)
            << c.name << ", at " << near.size() + far.size() + shift << ", reads of " << size;
        close(fd);
      }
    }
    sys = real_sys_calls();
  }
}

TEST(Locations, BelowAHomeJoinedUnchanged) {
  const struct {
    const char* prefix;
    const char* start_up;
    const char* log;
  } cases[] = {
      {"", "/dormast/conf/kavrel.ini", "/dormast/log/kavrel.log"},
      {"/srv/shop", "/srv/shop/dormast/conf/kavrel.ini", "/srv/shop/dormast/log/kavrel.log"},
      {"/srv/shop/", "/srv/shop//dormast/conf/kavrel.ini", "/srv/shop//dormast/log/kavrel.log"},
  };
  for (const auto& c : cases) {
    path_text start_up, log;
    build_locations(c.prefix, start_up, log);
    EXPECT_EQ(start_up.view(), c.start_up) << c.prefix;
    EXPECT_EQ(log.view(), c.log) << c.prefix;
    EXPECT_EQ(log_location(c.prefix).view(), c.log) << c.prefix;
  }
}

}  // namespace
}  // namespace kavrel
