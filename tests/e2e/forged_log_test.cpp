// Identities and keys that try to forge the access log: each request still
// writes one line, with its control bytes escaped.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// The one line of the log, taken apart; its date is not compared.
log_fields only_line(const site& dir) {
  std::string log = dir.log();
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  std::optional<log_fields> fields = split_log_line(log.substr(0, log.size() - 1));
  EXPECT_TRUE(fields) << log;
  return fields ? log_fields{fields->key, fields->client, "", fields->verdict} : log_fields{};
}

TEST(ForgedLog, IdentitiesArriveAsOneEscapedLine) {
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
  served_site dir;
  for (const auto& c : cases) {
    std::remove(dir.path(log_file).c_str());
    run_result r = dir.post("Key=k", {"REMOTE_HOST=" + c.host});
    EXPECT_EQ(r.out, dir.not_ok_reply()) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(only_line(dir), (log_fields{"k", c.logged, "", "Access Denied"})) << c.name;
  }
}

TEST(ForgedLog, ControlBytesOfTheKeyAreEscaped) {
  // The start-up file may hold any byte but the separators in a key; this
  // one fills the key's room.
  served_site dir;
  std::string key = "k\x1b[m" + std::string(63, '\x01');
  dir.rule(key, "10.0.0.1\n");
  std::string encoded = "k%1B%5Bm";
  std::string logged = "k\\x1b[m";
  for (int i = 0; i < 63; ++i) {
    encoded += "%01";
    logged += "\\x01";
  }
  run_result r = dir.post("Key=" + encoded, {"REMOTE_ADDR=10.9.9.9\x7f"});
  EXPECT_EQ(r.out, dir.not_ok_reply());
  EXPECT_EQ(only_line(dir), (log_fields{logged, "10.9.9.9\\x7f", "", "Access Denied"}));
}

}  // namespace
}  // namespace kavrel_test
