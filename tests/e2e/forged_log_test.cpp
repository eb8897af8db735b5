// Identities and keys that try to forge the access log: each request still
// writes one line, with its control bytes escaped.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/log_dates.hpp"
#include "e2e/site.hpp"

namespace kavrel_test {
namespace {

// The line of a denied request of `key` from `client`, its date left out.
std::string denied_line(const std::string& key, const std::string& client) {
  return "\"" + key + "\", \"" + client + "\", \"\", \"Access Denied\"\n";
}

TEST_F(Site, ForgedIdentitiesArriveAsOneEscapedLine) {
  struct {
    const char* name;
    std::string host;
    std::string logged;
  } cases[] = {
      {"line feed and a second line",
       "x\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\n\"k\", \"10.1.2.5",
       "x\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\\x0a\"k\", \"10.1.2.5"},
      {"carriage return", "evil\r10.1.2.5", "evil\\x0d10.1.2.5"},
      {"terminal escapes", "\x1b[2J\x1b]0;owned\x07host", "\\x1b[2J\\x1b]0;owned\\x07host"},
      {"delete", "ho\x7fst", "ho\\x7fst"},
      {"every low control byte", "\x01\x02\x08\t\x0b\x0c\x0e\x1f",
       "\\x01\\x02\\x08\\x09\\x0b\\x0c\\x0e\\x1f"},
      {"quotes, backslashes and UTF-8 as they are", "a\"b\\x41\\c,Zo\xc3\xab\xff",
       "a\"b\\x41\\c,Zo\xc3\xab\xff"},
      {"over-long, shown as its escaped head", std::string(300, '\x1b'),
       [] {
         std::string head;
         for (int i = 0; i < 255; ++i) head += "\\x1b";
         return head + "...";
       }()},
  };
  for (const auto& c : cases) {
    rule("k", "10.0.0.1\n");
    std::remove((home() + "/dormast/log/kavrel.log").c_str());
    run_result r = post("Key=k", {"REMOTE_HOST=" + c.host});
    EXPECT_EQ(r.out, header() + "NOT OK page\n") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(without_dates(log()), denied_line("k", c.logged)) << c.name;
  }
}

TEST_F(Site, ControlBytesOfTheKeyAreEscaped) {
  // The start-up file may hold any byte but the separators in a key.
  std::string key(67, '\x01');
  key.replace(0, 4, "k\x1b[m");
  start_up(key + " users ok no\n");
  dir.write("users", "10.0.0.1\n");
  dir.write("ok", "OK page\n");
  dir.write("no", "NOT OK page\n");
  std::string encoded = "k%1B%5Bm";
  for (int i = 4; i < 67; ++i) encoded += "%01";
  run_result r = post("Key=" + encoded, {"REMOTE_ADDR=10.9.9.9\x7f"});
  EXPECT_EQ(r.out, header() + "NOT OK page\n");
  std::string logged = "k\\x1b[m";
  for (int i = 4; i < 67; ++i) logged += "\\x01";
  EXPECT_EQ(without_dates(log()), denied_line(logged, "10.9.9.9\\x7f"));
}

}  // namespace
}  // namespace kavrel_test
