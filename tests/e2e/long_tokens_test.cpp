// Tokens far longer than any buffer, in the start-up file, the users file
// and the accepted homes file: each decides as its head and its length do.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/site.hpp"

namespace kavrel_test {
namespace {

const std::string megabyte(1 << 20, 'k');

TEST(LongTokens, InTheStartUpFile) {
  served_site dir;
  const std::string files = " " + dir.path("users") + " " + dir.path("ok") + " " + dir.path("no");
  struct {
    const char* name;
    std::string start_up;
    std::string reply;
  } cases[] = {
      {"a long key before the rule", megabyte + " u o n k" + files, dir.ok_reply()},
      {"a long key that starts with the form key", "k" + megabyte + files,
       error_reply(page::missing_key, "k")},
      {"a long key with a zero byte after the form key",
       "k" + std::string(1, '\0') + megabyte + files, dir.ok_reply()},
      {"a long path", "k " + megabyte + " ok no",
       error_reply(page::missing_users_file, std::string(255, 'k') + "...")},
      {"a long path after the rule is never read", "k" + files + " " + megabyte, dir.ok_reply()},
  };
  for (const auto& c : cases) {
    dir.set_start_up_file(c.start_up);
    run_result r = dir.post("Key=k", {"REMOTE_ADDR=10.0.0.1"});
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.status, c.reply == dir.ok_reply() ? 0 : 255) << c.name;
  }
}

TEST(LongTokens, InTheUsersFile) {
  struct {
    const char* name;
    std::string users;
    bool granted;
  } cases[] = {
      {"holding the client at its end", megabyte + "pc7.lab.example", true},
      {"holding the client at its start", "pc7.lab.example" + megabyte, true},
      {"holding all but its last byte", megabyte + "pc7.lab.exampl", false},
      {"holding it only behind a zero byte", "q" + std::string(1, '\0') + "pc7.lab.example", false},
      {"the client's head in a long pattern", "pc7.lab" + megabyte, false},
      {"a long pattern, then the match", megabyte + "\n.lab.example", true},
  };
  served_site dir;
  for (const auto& c : cases) {
    dir.rule("k", c.users);
    run_result r = dir.post("Key=k", {"REMOTE_HOST=pc7.lab.example"});
    EXPECT_EQ(r.out, c.granted ? dir.ok_reply() : dir.not_ok_reply()) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST(LongTokens, AnAcceptedHomeBeforeTheHome) {
  // A home of its own, accepted only behind a long entry. The file is
  // shared with tests running at the same time, so it is only appended to.
  served_site dir;
  const std::string inner = dir.path("inner");
  dir.write("inner/" + start_up, "k " + dir.path("users") + " " + dir.path("ok") + " no\n");
  dir.write("inner/dormast/log/.keep", "");
  accept_home(inner + megabyte);
  accept_home(inner);
  run_result r = dir.post_raw("Home=" + inner + "&Key=k", {"REMOTE_ADDR=10.0.0.1"});
  EXPECT_EQ(r.out, dir.ok_reply());
  EXPECT_TRUE(dir.exists("inner/" + log_file));
}

}  // namespace
}  // namespace kavrel_test
