// The decision, the access log line and the page sent.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// Sets up a site on disk with its rule, users file and two pages, runs real requests against it
// and compares the bytes that come back, the exit status and the access log with what the decision
// should give. A test keeps one site for all its requests, so files are rewritten between cases
// and the log keeps growing unless it is emptied. The rule has to be in place before a request is
// posted.
const std::string ok_reply = header() + "OK page\n";
const std::string no_reply = header() + "NOT OK page\n";

// How a pattern and an identity match is host_match_test.cpp's; here what
// only a whole request shows: the identity the environment gives, the
// patterns as the users file holds them, and the rooms.
TEST(Decision, MatchingTheClient) {
  // The long cases sit on both sides of the identity's room: 255 characters are still matched, 256
  // are denied even where the pattern would fit. The long address is 3 + 253 = 256 characters, so
  // "10." does not grant it. A pattern has no such bound: here pc1.example begins at offset 300 of
  // a 611-character pattern and must still be found.
  served_site dir;
  struct {
    const char* name;
    std::string users;
    std::vector<std::string> env;
    bool granted;
  } cases[] = {
      {"host wins over address",
       "10.1.2.5",
       {"REMOTE_HOST=x.example", "REMOTE_ADDR=10.1.2.5"},
       false},
      {"empty host is denied", "10.1.2.5", {"REMOTE_HOST=", "REMOTE_ADDR=10.1.2.5"}, false},
      {"no identity at all", "10.1.2.5", {}, false},
      {"comment words are patterns", "# allowed hosts", {"REMOTE_HOST=hosts.lab.example"}, true},
      {"empty users file", "", {"REMOTE_ADDR=10.1.2.5"}, false},
      {"only separators", " \n\t ", {"REMOTE_ADDR=10.1.2.5"}, false},
      {"later pattern", "a.example\nb.example\r\n10.9.", {"REMOTE_ADDR=10.9.0.1"}, true},
      {"long identity is denied",
       std::string(300, 'h'),
       {"REMOTE_HOST=" + std::string(256, 'h')},
       false},
      {"long identity holding the pattern is denied",
       "h",
       {"REMOTE_HOST=" + std::string(256, 'h')},
       false},
      {"long address is denied", "10.", {"REMOTE_ADDR=10." + std::string(253, '1')}, false},
      {"identity at its room",
       std::string(255, 'h'),
       {"REMOTE_HOST=" + std::string(255, 'h')},
       true},
      {"long pattern matched whole",
       std::string(300, 'x') + "pc1.example" + std::string(300, 'y'),
       {"REMOTE_HOST=pc1.example"},
       true},
  };
  for (const auto& c : cases) {
    // The rule is set anew in the shared site, so that the case's own users text decides the
    // request.
    dir.rule("k", c.users);
    run_result r = dir.post("Key=k", c.env);
    EXPECT_EQ(r.out, c.granted ? ok_reply : no_reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

// The date texts of [before, after] under the zone in TZ.
std::set<std::string> dates_between(std::time_t before, std::time_t after, const char* zone) {
  // localtime_r need not look at TZ itself, hence the tzset after each change of it.
  setenv("TZ", zone, 1);
  tzset();
  std::set<std::string> out;
  // Both ends count: a run from second 100 to second 101 may carry either of two texts. Were
  // `before` the later one, the set would be empty.
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    out.insert(text);
  }
  // TZ belongs to the whole test process; left set, it would shift later conversions and could
  // reach programs started from here.
  unsetenv("TZ");
  tzset();
  return out;
}

TEST(Decision, LogLineInTheLocalTimeOfTwoZones) {
  served_site dir;
  dir.rule("k", "10.1.");
  // POSIX zone texts count westward, so JST-9 is nine hours ahead: midnight in UTC0 reads 09:00:00
  // there.
  for (const char* zone : {"UTC0", "JST-9"}) {
    std::time_t before = std::time(nullptr);
    // The OK page is expected although the length is -1, so such a length must not keep the form
    // from being read.
    run_result r =
        run_kavrel({.env = {"CONTENT_LENGTH=-1", "REMOTE_ADDR=10.1.2.3", std::string("TZ=") + zone},
                    .body = "Home=" + dir.home() + "&Key=k",
                    .cwd = dir.home()});
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.out, ok_reply);
    std::vector<std::string> lines = dir.log_lines();
    ASSERT_EQ(lines.size(), 1u) << dir.log();
    EXPECT_EQ(dir.log(), lines[0] + "\n");
    std::optional<log_fields> fields = split_log_line(lines[0]);
    ASSERT_TRUE(fields) << lines[0];
    // The date is compared with itself here, which leaves the other three fields to this check;
    // the next line judges the date.
    EXPECT_EQ(*fields, (log_fields{"k", "10.1.2.3", fields->date, "Access Granted"}));
    EXPECT_TRUE(dates_between(before, after, zone).count(fields->date)) << lines[0] << zone;
    // Emptied so that the second zone again finds exactly one line.
    dir.write("dormast/log/kavrel.log", "");
  }
}

// Commas stand as they are; double quotes are escaped, so that no field
// holds the separator.
TEST(Decision, LogAppendsLinesWithCommasAsTheyAre) {
  served_site dir;
  dir.write("dormast/log/kavrel.log", "kept as it was\n");
  // Four words make a rule: key, users file, OK page, NOT OK page. Two rules share this line, and
  // the first key holds a quote and a comma.
  dir.set_start_up_file("a\"b,c users ok no x users ok no");
  dir.write("users", "10.1.");
  dir.write("ok", "OK page\n");
  dir.write("no", "NOT OK page\n");
  // %22 and %2C decode to the quote and comma of the first rule's key; the log then shows the
  // quote as \x22 and the comma unchanged.
  EXPECT_EQ(dir.post("Key=a%22b%2Cc", {"REMOTE_ADDR=10.1.2.3"}).out, ok_reply);
  EXPECT_EQ(dir.post("Key=x", {"REMOTE_HOST=e,v\"il"}).out, no_reply);
  EXPECT_EQ(dir.post("Key=x", {"REMOTE_HOST="}).out, no_reply);
  // One character past the room: the log keeps 255 of the 256 and adds three dots.
  EXPECT_EQ(dir.post("Key=x", {"REMOTE_HOST=" + std::string(256, 'h')}).out, no_reply);
  std::vector<std::string> lines = dir.log_lines();
  ASSERT_EQ(lines.size(), 5u) << dir.log();
  EXPECT_EQ(dir.log().back(), '\n');
  EXPECT_EQ(lines[0], "kept as it was");
  const std::vector<std::vector<std::string>> expected = {
      {"a\\x22b,c", "10.1.2.3", "Access Granted"},
      {"x", "e,v\\x22il", "Access Denied"},
      {"x", "", "Access Denied"},
      {"x", std::string(255, 'h') + "...", "Access Denied"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::optional<log_fields> fields = split_log_line(lines[i + 1]);
    ASSERT_TRUE(fields) << lines[i + 1];
    EXPECT_EQ(std::vector<std::string>({fields->key, fields->client, fields->verdict}),
              expected[i]);
  }
}

TEST(Decision, ALogThatCannotBeOpenedCostsOnlyTheLine) {
  served_site dir;
  dir.rule("k", "10.1.");
  // The log's directory missing, and the log's path naming a directory.
  dir.write("dormast/log/.keep", "");
  // The file goes first, since remove fails on a directory that still holds something.
  std::remove((dir.home() + "/dormast/log/.keep").c_str());
  std::remove((dir.home() + "/dormast/log").c_str());
  run_result r = dir.post("Key=k", {"REMOTE_ADDR=10.1.2.3"});
  EXPECT_EQ(r.out, ok_reply);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("dormast/log"));
  // Writing a file beneath it turns kavrel.log into a directory, which cannot be opened for
  // writing.
  dir.write("dormast/log/kavrel.log/inside", "");
  r = dir.post("Key=k", {"REMOTE_ADDR=10.9.9.9"});
  EXPECT_EQ(r.out, no_reply);
  EXPECT_EQ(r.status, 0);
}

TEST(Decision, PagesGoOutWholeWhateverTheirBytes) {
  served_site dir;
  // The length is given because the text starts with a zero byte, where a plain C string would
  // end. The literal is split because "abc" would otherwise be read as more hex digits of \x1a.
  std::string odd(
      "\0\xff\r\n\x1a"
      "abc\0",
      9);
  std::string big;
  // Counting numbers make the content differ along its length, so a lost, repeated or swapped
  // block shows up.
  for (int i = 0; big.size() < 24u * 1024 * 1024; ++i) big += std::to_string(i) + '\xfe';
  struct {
    const char* name;
    std::string page;
  } cases[] = {{"empty", ""}, {"odd bytes, no final end", odd}, {"many megabytes", big}};
  for (const auto& c : cases) {
    dir.rule("k", "10.1.");
    dir.write("ok", c.page);
    run_result r = dir.post("Key=k", {"REMOTE_ADDR=10.1.2.3"});
    // Compared as a truth value, so that a failure prints the size and not megabytes of page.
    EXPECT_TRUE(r.out == header() + c.page) << c.name << " " << r.out.size();
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
