// Identities and keys that try to forge the access log: each request still
// writes one line, with its control bytes, C1 controls, backslashes and
// double quotes escaped.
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
  // The first line feed must be the last byte, so a raw one let through from an identity or key
  // would show up here as a second line.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
  std::optional<log_fields> fields = split_log_line(log.substr(0, log.size() - 1));
  EXPECT_TRUE(fields) << log;
  // EXPECT lets the function go on after a bad split, so a failed one returns empty fields for the
  // caller's comparison instead of reading an empty optional.
  return fields ? log_fields{fields->key, fields->client, "", fields->verdict} : log_fields{};
}

// Each host goes in raw as REMOTE_HOST and must come back from the log in its escaped form, still
// as one field of one line.
TEST(ForgedLog, IdentitiesArriveAsOneEscapedLine) {
  struct {
    const char* name;
    std::string host;
    std::string logged;
  } cases[] = {
      {"line feed and a second line",
       "x\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\n\"k\", \"10.1.2.5",
       "x\\x22, \\x22Mon Jan 01 00:00:00 2024\\x22, \\x22Access Denied\\x22\\x0a\\x22k\\x22, "
       "\\x2210.1.2.5"},
      {"the separator", "a\", \"b", "a\\x22, \\x22b"},
      {"carriage return", "evil\r10.1.2.5", "evil\\x0d10.1.2.5"},
      {"terminal escapes", "\x1b[2J\x1b]0;owned\x07host", "\\x1b[2J\\x1b]0;owned\\x07host"},
      {"delete", "ho\x7fst", "ho\\x7fst"},
      {"every low control byte", "\x01\x02\x08\t\x0b\x0c\x0e\x1f",
       "\\x01\\x02\\x08\\x09\\x0b\\x0c\\x0e\\x1f"},
      {"quotes and backslashes escaped", "a\"b\\x41\\c,\\", "a\\x22b\\x5cx41\\x5cc,\\x5c"},
      {"literal escape text and a real line feed differ", "lit\\x0aeral\nlit",
       "lit\\x5cx0aeral\\x0alit"},
      {"UTF-8 and other high bytes as they are", "Zo\xc3\xab\xff\xc2\xa0\xc2\xc2\x7e\x9b",
       "Zo\xc3\xab\xff\xc2\xa0\xc2\xc2\x7e\x9b"},
      {"C1 controls in UTF-8 form",
       "\xc2\x9b"
       "2J\xc2\x80\xc2\x85\xc2\x9f.",
       "\\xc2\\x9b"
       "2J\\xc2\\x80\\xc2\\x85\\xc2\\x9f."},
      {"a C1 control behind a lone C2", "\xc2\xc2\x9b", "\xc2\\xc2\\x9b"},
      {"over-long, cut inside a C1 control", std::string(254, 'a') + "\xc2\x9b",
       std::string(254, 'a') + "\xc2..."},
      {"over-long, shown as its escaped head", std::string(300, '\x1b'),
       [] {
         // The cut counts raw bytes, before escaping: of 300 escape bytes the first 255 are kept,
         // and each becomes four characters, so 1020 characters stand before the dots. In the case
         // above, the same cut after 255 bytes parts C2 from 9B, and the C2 left alone is shown as
         // it is.
         std::string head;
         for (int i = 0; i < 255; ++i) head += "\\x1b";
         return head + "...";
       }()},
  };
  served_site dir;
  for (const auto& c : cases) {
    // All cases share one site, so the log of the case before must go, or only_line would find two
    // lines.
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
  // Four bytes and 63 more make 67, the longest key that a rule can still match.
  std::string key = "k\x1b[m" + std::string(63, '\x01');
  dir.rule(key, "10.0.0.1\n");
  std::string encoded = "k%1B%5Bm";
  std::string logged = "k\\x1b[m";
  for (int i = 0; i < 63; ++i) {
    encoded += "%01";
    logged += "\\x01";
  }
  // The form carries the key percent-encoded and the start-up file carries it raw; both must come
  // to the same bytes for the rule to be found. The address also ends in a delete byte, which the
  // log must escape.
  run_result r = dir.post("Key=" + encoded, {"REMOTE_ADDR=10.9.9.9\x7f"});
  EXPECT_EQ(r.out, dir.not_ok_reply());
  EXPECT_EQ(only_line(dir), (log_fields{logged, "10.9.9.9\\x7f", "", "Access Denied"}));
}

TEST(ForgedLog, QuotesBackslashesAndC1ControlsOfTheKeyAreEscaped) {
  served_site dir;
  // The key holds the four characters \x41 as plain text. Its backslash is logged as \x5c, so the
  // text cannot be taken for an escaped byte.
  dir.rule("k\"\\x41\xc2\x9b\xc3\xa9", "10.0.0.1\n");
  run_result r = dir.post("Key=k%22%5Cx41%C2%9B%C3%A9", {"REMOTE_ADDR=10.0.0.1"});
  EXPECT_EQ(r.out, dir.ok_reply());
  // Access is granted although the logged key looks different: the rule is matched on the raw
  // bytes. C3 A9 is no control character and stays unescaped.
  EXPECT_EQ(only_line(dir),
            (log_fields{"k\\x22\\x5cx41\\xc2\\x9b\xc3\xa9", "10.0.0.1", "", "Access Granted"}));
}

}  // namespace
}  // namespace kavrel_test
