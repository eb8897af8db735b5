// Tokens far longer than any buffer, in the start-up file, the users file
// and the accepted homes file: each decides as its head and its length do.
#include <string>
#include <vector>

#include "e2e/site.hpp"

namespace kavrel_test {
namespace {

const std::string ok_reply = header() + "OK page\n";
const std::string no_reply = header() + "NOT OK page\n";
const std::string megabyte(1 << 20, 'k');

TEST_F(Site, LongStartUpTokens) {
  rule("k", "10.0.0.1\n");
  struct {
    const char* name;
    std::string start_up;
    std::string reply;
  } cases[] = {
      {"a long key before the rule", megabyte + " u o n k users ok no", ok_reply},
      {"a long key that starts with the form key", "k" + megabyte + " users ok no",
       missing("Missing key", "find", "k")},
      {"a long key with a zero byte after the form key",
       "k" + std::string(1, '\0') + megabyte + " users ok no", ok_reply},
      {"a long path", "k " + megabyte + " ok no",
       missing("Missing users file", "open", std::string(255, 'k') + "...")},
      {"a long path after the rule is never read", "k users ok no " + megabyte, ok_reply},
  };
  for (const auto& c : cases) {
    start_up(c.start_up);
    run_result r = post("Key=k", {"REMOTE_ADDR=10.0.0.1"});
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.status, c.reply == ok_reply ? 0 : 255) << c.name;
  }
}

TEST_F(Site, LongPatterns) {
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
  for (const auto& c : cases) {
    rule("k", c.users);
    run_result r = post("Key=k", {"REMOTE_HOST=pc7.lab.example"});
    EXPECT_EQ(r.out, c.granted ? ok_reply : no_reply) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST_F(Site, LongAcceptedHomeBeforeTheHome) {
  // A home of its own, accepted only behind a long entry. The file is
  // shared with tests running at the same time, so it is only appended to.
  const std::string inner = home() + "/inner";
  dir.write("inner/dormast/conf/kavrel.ini", "k users ok no\n");
  dir.write("inner/dormast/log/.keep", "");
  rule("k", "10.0.0.1\n");
  accept_home(inner + megabyte);
  accept_home(inner);
  run_result r = post_raw("Home=" + inner + "&Key=k", {"REMOTE_ADDR=10.0.0.1"});
  EXPECT_EQ(r.out, ok_reply);
  EXPECT_TRUE(dir.exists("inner/dormast/log/kavrel.log"));
}

}  // namespace
}  // namespace kavrel_test
