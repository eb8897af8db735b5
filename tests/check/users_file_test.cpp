// How much of a users file kavrel-check reads: bounds given small, so that
// a file over them, or one that grows while it is read, is a few bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/sys.hpp"
#include "check/common/files.hpp"
#include "harness/files.hpp"

namespace kavrel_test {
namespace {

// Appends `grown` to the file at `path` just before the first read, after
// the open has taken the file's size.
struct growing_file {
  static inline std::string path, grown;

  static ssize_t read(int fd, void* buf, std::size_t count) {
    if (!grown.empty()) {
      int out = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      check(out >= 0 &&
                ::write(out, grown.data(), grown.size()) == static_cast<ssize_t>(grown.size()),
            "grow the users file");
      ::close(out);
      grown.clear();
    }
    return kavrel::real_sys_calls().read(fd, buf, count);
  }
};

struct bound_case {
  const char* name;
  std::string contents;
  std::string grown;  // appended after the open
  kavrel::check::users_file_bounds bounds;
  std::vector<std::string> taken;
  bool too_long;
  std::string text;  // of too_long_text, when not empty
};

TEST(UsersFile, ReadWithinItsBounds) {
  const std::vector<bound_case> cases = {
      {"at the bound, no line feed at the end", "ab cd", "", {5, 0}, {"ab", "cd"}, false, ""},
      {"over the bound at the open", "ab cd\n", "", {5, 0}, {}, true, ""},
      {"grows past its size at the open",
       "ab\n",
       "cd ef\n",
       {100, 0},
       {"ab"},
       true,
       "the users file grows past the 3 bytes it had when opened while it is read: the rest is "
       "not checked"},
      {"grows within the room while read", "ab\n", "cd\n", {100, 6}, {"ab", "cd"}, false, ""},
      {"grows past the room while read", "ab\n", "cd ef\n", {100, 6}, {"ab", "cd"}, true, ""},
  };
  for (const bound_case& c : cases) {
    temp_dir dir;
    growing_file::path = dir.write("users", c.contents);
    growing_file::grown = c.grown;
    kavrel::sys.read = growing_file::read;
    std::vector<std::string> taken;
    kavrel::check::file_fault fault = kavrel::check::read_tokens(
        growing_file::path.c_str(), kavrel::check::whole_users_token,
        [&](std::string_view head, std::size_t, std::size_t) { taken.emplace_back(head); },
        c.bounds);
    kavrel::sys = kavrel::real_sys_calls();
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(fault.too_long, c.too_long) << c.name;
    EXPECT_EQ(fault.opened, c.taken.size() > 0) << c.name;
    if (!c.text.empty()) {
      EXPECT_EQ(kavrel::check::too_long_text("users file", fault), c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace kavrel_test
