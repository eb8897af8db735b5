// The decision, the access log line and the page sent.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/site.hpp"

namespace kavrel_test {
namespace {

const std::string ok_reply = header() + "OK page\n";
const std::string no_reply = header() + "NOT OK page\n";

TEST_F(Site, MatchingTheClient) {
  struct {
    const char* name;
    std::string users;
    std::vector<std::string> env;
    bool granted;
  } cases[] = {
      {"pattern inside host", ".lab.example", {"REMOTE_HOST=pc7.lab.example"}, true},
      {"host inside pattern", "pc7.lab.example", {"REMOTE_HOST=lab.example"}, true},
      {"case counts", ".lab.example", {"REMOTE_HOST=PC7.LAB.EXAMPLE"}, false},
      {"address", "10.1.2.", {"REMOTE_ADDR=10.1.2.5"}, true},
      {"unanchored", "10.1.2.", {"REMOTE_ADDR=110.1.2.5"}, true},
      {"inner position", "10.1.", {"REMOTE_ADDR=10.10.1.5"}, true},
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
    rule("k", c.users);
    run_result r = post("Key=k", c.env);
    EXPECT_EQ(r.out, c.granted ? ok_reply : no_reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

// The date texts of [before, after] under the zone in TZ.
std::set<std::string> dates_between(std::time_t before, std::time_t after, const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
  std::set<std::string> out;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    out.insert(text);
  }
  unsetenv("TZ");
  tzset();
  return out;
}

TEST_F(Site, LogLineInTheLocalTimeOfTwoZones) {
  rule("k", "10.1.");
  for (const char* zone : {"UTC0", "JST-9"}) {
    std::time_t before = std::time(nullptr);
    run_result r =
        run_kavrel({.env = {"CONTENT_LENGTH=-1", "REMOTE_ADDR=10.1.2.3", std::string("TZ=") + zone},
                    .body = "Home=" + home() + "&Key=k",
                    .cwd = home()});
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.out, ok_reply);
    std::string line = log();
    ASSERT_EQ(line.size(),
              std::string("\"k\", \"10.1.2.3\", \"\", \"Access Granted\"\n").size() + 24)
        << line;
    EXPECT_EQ(line.substr(0, 18), "\"k\", \"10.1.2.3\", \"");
    EXPECT_EQ(line.substr(42), "\", \"Access Granted\"\n");
    EXPECT_TRUE(dates_between(before, after, zone).count(line.substr(18, 24))) << line << zone;
    dir.write("dormast/log/kavrel.log", "");
  }
}

TEST_F(Site, LogAppendsLinesWithoutEscaping) {
  dir.write("dormast/log/kavrel.log", "kept as it was\n");
  start_up("a\"b,c users ok no x users ok no");
  dir.write("users", "10.1.");
  dir.write("ok", "OK page\n");
  dir.write("no", "NOT OK page\n");
  EXPECT_EQ(post("Key=a%22b%2Cc", {"REMOTE_ADDR=10.1.2.3"}).out, ok_reply);
  EXPECT_EQ(post("Key=x", {"REMOTE_HOST=e,v\"il"}).out, no_reply);
  EXPECT_EQ(post("Key=x", {"REMOTE_HOST="}).out, no_reply);
  EXPECT_EQ(post("Key=x", {"REMOTE_HOST=" + std::string(256, 'h')}).out, no_reply);
  std::string lines = log();
  std::vector<std::string> expected = {
      "kept as it was",         "\"a\"b,c\", \"10.1.2.3\", \"",
      "\", \"Access Granted\"", "\"x\", \"e,v\"il\", \"",
      "\", \"Access Denied\"",  "\"x\", \"\", \"",
      "\", \"Access Denied\"",  "\"x\", \"" + std::string(255, 'h') + "...\", \"",
      "\", \"Access Denied\"",
  };
  std::size_t at = 0;
  for (const std::string& piece : expected) {
    std::size_t found = lines.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << lines;
    at = found + piece.size();
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5);
}

TEST_F(Site, ALogThatCannotBeOpenedCostsOnlyTheLine) {
  rule("k", "10.1.");
  // The log's directory missing, and the log's path naming a directory.
  dir.write("dormast/log/.keep", "");
  std::remove((home() + "/dormast/log/.keep").c_str());
  std::remove((home() + "/dormast/log").c_str());
  run_result r = post("Key=k", {"REMOTE_ADDR=10.1.2.3"});
  EXPECT_EQ(r.out, ok_reply);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("dormast/log"));
  dir.write("dormast/log/kavrel.log/inside", "");
  r = post("Key=k", {"REMOTE_ADDR=10.9.9.9"});
  EXPECT_EQ(r.out, no_reply);
  EXPECT_EQ(r.status, 0);
}

TEST_F(Site, PagesGoOutWholeWhateverTheirBytes) {
  std::string odd(
      "\0\xff\r\n\x1a"
      "abc\0",
      9);
  std::string big;
  for (int i = 0; big.size() < 24u * 1024 * 1024; ++i) big += std::to_string(i) + '\xfe';
  struct {
    const char* name;
    std::string page;
  } cases[] = {{"empty", ""}, {"odd bytes, no final end", odd}, {"many megabytes", big}};
  for (const auto& c : cases) {
    rule("k", "10.1.");
    dir.write("ok", c.page);
    run_result r = post("Key=k", {"REMOTE_ADDR=10.1.2.3"});
    EXPECT_TRUE(r.out == header() + c.page) << c.name << " " << r.out.size();
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST_F(Site, ConcurrentRequestsKeepEveryLineWhole) {
  rule("k", "10.1.");
  constexpr int workers = 64;
  constexpr int each = 12;
  std::vector<std::thread> threads;
  std::vector<int> failures(workers, 0);
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < each; ++i) {
        std::string addr = "REMOTE_ADDR=10.1." + std::to_string(w) + "." + std::to_string(i);
        if (post("Key=k", {addr}).out != ok_reply) ++failures[static_cast<std::size_t>(w)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), workers);
  std::string lines = log();
  std::map<std::string, int> seen;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = lines.substr(start, end - start);
    std::size_t addr_end = line.find("\", \"", 7);
    ASSERT_EQ(line.substr(0, 7), "\"k\", \"1") << line;
    ASSERT_EQ(line.size(), addr_end + 4 + 24 + 19) << line;
    ASSERT_EQ(line.substr(addr_end + 28), "\", \"Access Granted\"") << line;
    ++seen[line.substr(6, addr_end - 6)];
  }
  EXPECT_EQ(start, lines.size());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(workers * each));
}

}  // namespace
}  // namespace kavrel_test
