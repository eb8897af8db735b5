// The rule reader of the start-up file, the selection of a rule by its key
// and the accepted homes file that cannot be read. The lookup run through
// the program: e2e/rule_lookup_test.cpp.
#include "access/rule_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include "base/sys.hpp"
#include "form/form_reader.hpp"
#include "harness/files.hpp"
#include "harness/in_child.hpp"
#include "harness/pages.hpp"

namespace kavrel {
namespace {

TEST(RuleReader, GroupsFieldsAndLines) {
  int fd = kavrel_test::memory_file("k1 u1\nok1 no1 k2\n\nu2\n");
  in_stream in(fd);
  key_text key;
  path_text users, ok, not_ok;
  rule_reader rules(in, key, users, ok, not_ok, line_counting::on);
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

// A wanted key selects a rule only when it equals the rule's key in every byte: another case, a
// longer key, a shorter one and the empty key all fail against "alpha".
TEST(RuleReader, KeysSelectRulesWhole) {
  key_text rule, wanted;
  rule.assign("alpha");
  for (const char* other : {"Alpha", "alpha2", "alph", ""}) {
    wanted.assign(other);
    EXPECT_FALSE(key_selects_rule(rule, wanted)) << other;
  }
  wanted.assign("alpha");
  EXPECT_TRUE(key_selects_rule(rule, wanted));
  // Two identical keys of 68 bytes still do not match. Were overlong keys compared by the part
  // that is kept, keys differing only beyond it would select each other's rule.
  std::string long_key(68, 'k');
  rule.assign(long_key);
  wanted.assign(long_key);
  EXPECT_FALSE(key_selects_rule(rule, wanted));
}

// The accepted homes file through the seam: its open fails with open_errno
// (when not 0), and its reads give the first read_chunk bytes of its text,
// then fail with read_errno (when not 0).
struct homes_fake {
  // The state is static because the seam holds plain functions, which have no object to carry it.
  // It therefore outlives each test and has to be reset.
  static inline std::string path;
  static inline int open_errno = 0;
  static inline int read_errno = 0;
  static inline std::size_t read_chunk = 0;
  static inline bool read_once = false;

  static int open(const char* name, int flags, mode_t mode) {
    // Only the homes file is refused; other names reach the real open. The comma sets errno first
    // and then returns -1.
    if (open_errno != 0 && path == name) return errno = open_errno, -1;
    // Going through sys.open here would call this function again without end.
    return real_sys_calls().open(name, flags, mode);
  }
  static ssize_t read(int fd, void* buf, std::size_t count) {
    if (read_errno == 0) return real_sys_calls().read(fd, buf, count);
    // With read_chunk 0 the first read already fails; otherwise one short read succeeds and the
    // next one fails.
    if (read_once || read_chunk == 0) return errno = read_errno, -1;
    read_once = true;
    return real_sys_calls().read(fd, buf, std::min(count, read_chunk));
  }
};

class HomesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    homes_fake::path = dir_.write("homes", "/srv/a\n/srv/b\n");
    homes_fake::open_errno = homes_fake::read_errno = 0;
    homes_fake::read_chunk = 0;
    homes_fake::read_once = false;
    sys.open = homes_fake::open;
    sys.read = homes_fake::read;
  }
  // The seam is global, so a test that left the fakes in place would pass them on to the tests
  // after it.
  void TearDown() override { sys = real_sys_calls(); }

  kavrel_test::temp_dir dir_;
};

// Only ENOENT means that there is no list and so no accepted home. Other failures answer
// unreadable, unless the home was found before them: a chunk of 7 bytes is exactly "/srv/a\n", so
// /srv/a is accepted while /srv/b is still unread. An empty home is answered without opening the
// file, as its EACCES goes unnoticed.
TEST_F(HomesFile, OnlyAbsenceAcceptsNothing) {
  struct {
    const char* name;
    std::string home;
    int open_errno;
    int read_errno;
    std::size_t read_chunk;
    home_answer answer;
  } cases[] = {
      {"listed", "/srv/b", 0, 0, 0, home_answer::accepted},
      {"not listed", "/srv/c", 0, 0, 0, home_answer::not_accepted},
      {"missing", "/srv/a", ENOENT, 0, 0, home_answer::not_accepted},
      {"access refused", "/srv/a", EACCES, 0, 0, home_answer::unreadable},
      {"no descriptor left", "/srv/a", EMFILE, 0, 0, home_answer::unreadable},
      {"none left on the host", "/srv/a", ENFILE, 0, 0, home_answer::unreadable},
      {"not a directory on the way", "/srv/a", ENOTDIR, 0, 0, home_answer::unreadable},
      {"open fails", "/srv/a", EIO, 0, 0, home_answer::unreadable},
      {"first read fails", "/srv/a", 0, EIO, 0, home_answer::unreadable},
      {"read fails before the home", "/srv/b", 0, EIO, 7, home_answer::unreadable},
      {"read fails before the end", "/srv/c", 0, EIO, 7, home_answer::unreadable},
      {"found before the read fails", "/srv/a", 0, EIO, 7, home_answer::accepted},
      {"no home, no look", "", EACCES, 0, 0, home_answer::not_accepted},
  };
  for (const auto& c : cases) {
    homes_fake::open_errno = c.open_errno;
    homes_fake::read_errno = c.read_errno;
    homes_fake::read_chunk = c.read_chunk;
    homes_fake::read_once = false;
    EXPECT_EQ(look_up_home(c.home, homes_fake::path.c_str()), c.answer) << c.name;
    // The second lookup reads the file from its start, so it needs its one good read back.
    homes_fake::read_once = false;
    EXPECT_EQ(is_accepted_home(c.home, homes_fake::path.c_str()), c.answer == home_answer::accepted)
        << c.name;
  }
  // The last case leaves open_errno at EACCES, but the fake refuses only its own path, so both
  // lookups here get real results: a directory that cannot be read as a file, and a name that does
  // not exist.
  EXPECT_EQ(look_up_home("/srv/a", dir_.path().c_str()), home_answer::unreadable) << "a directory";
  EXPECT_EQ(look_up_home("/srv/a", (dir_.path() + "/none").c_str()), home_answer::not_accepted);
}

TEST_F(HomesFile, UnreadableEndsTheRequestNamingIt) {
  // Zero stands for the third way to fail: the open succeeds and the first read gives EIO.
  for (int error : {EACCES, EMFILE, 0}) {
    homes_fake::open_errno = error;
    homes_fake::read_errno = error == 0 ? EIO : 0;
    homes_fake::read_once = false;
    kavrel_test::child_result r = kavrel_test::run_in_child([] {
      accepted_homes_file = homes_fake::path.c_str();
      home_dir.assign("/srv/a");
      form_key.assign("k");
      find_access_rule();
    });
    EXPECT_EQ(r.out, kavrel_test::error_page(error_page::missing_start_up_file, homes_fake::path))
        << std::strerror(error);
    EXPECT_EQ(r.status, 255) << std::strerror(error);
  }
}

}  // namespace
}  // namespace kavrel
