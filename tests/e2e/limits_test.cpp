// Requests under resource limits: a file-size limit that the log line would
// cross, a small stack, the CPU-time limit that ends a run that never
// would, and fields that fill a block of the form's storage exactly.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "form/field_arena.hpp"
#include "harness/log_fields.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

const std::string ok_reply = header() + "OK page\n";

TEST(Limits, FileSizeLimitCostsTheLineAndNothingElse) {
  served_site dir;
  dir.rule("k", "10.0.0.1\n");
  const std::string old = "\"k\", \"10.0.0.9\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\n";
  const std::size_t line =
      std::string("\"k\", \"10.0.0.1\", \"Mon Dec 21 00:00:00 2026\", \"Access Granted\"\n").size();
  struct {
    const char* name;
    unsigned long limit;
    bool written;
  } cases[] = {
      {"room for the line", old.size() + line, true},
      {"one byte short", old.size() + line - 1, false},
      {"log at the limit", old.size(), false},
      {"log past the limit", 10, false},
      {"no room at all", 0, false},
  };
  for (const auto& c : cases) {
    dir.write("dormast/log/kavrel.log", old);
    run_result r = dir.post("Key=k", {"REMOTE_ADDR=10.0.0.1"}, {{RLIMIT_FSIZE, c.limit}});
    EXPECT_EQ(r.out, ok_reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    std::string now = dir.log();
    if (c.written) {
      ASSERT_EQ(now.size(), old.size() + line) << c.name;
      EXPECT_EQ(now.substr(0, old.size()), old) << c.name;
      EXPECT_EQ(now.back(), '\n') << c.name;
      std::optional<log_fields> fields = split_log_line(now.substr(old.size(), line - 1));
      ASSERT_TRUE(fields) << now;
      EXPECT_EQ(*fields, (log_fields{"k", "10.0.0.1", fields->date, "Access Granted"})) << c.name;
    } else {
      EXPECT_EQ(now, old) << c.name;
    }
  }
}

TEST(Limits, FileSizeLimitLeavesTheReplyWhole) {
  served_site dir;
  // A page larger than the limit still goes out whole: the limit bounds
  // files, and the reply is a pipe.
  dir.rule("k", "10.0.0.1\n");
  std::string page(100000, 'p');
  dir.write("ok", page);
  run_result r = dir.post("Key=k", {"REMOTE_ADDR=10.0.0.1"}, {{RLIMIT_FSIZE, 1000}});
  EXPECT_EQ(r.out, header() + page);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(dir.log(), "");
}

// The log lines, their dates left out.
std::vector<log_fields> undated_lines(const site& dir) {
  std::vector<log_fields> out;
  for (const std::string& line : dir.log_lines()) {
    std::optional<log_fields> fields = split_log_line(line);
    EXPECT_TRUE(fields) << line;
    if (fields) out.push_back({fields->key, fields->client, "", fields->verdict});
  }
  return out;
}

TEST(Limits, RequestsRunWholeOnASmallStack) {
  served_site dir;
  const std::string field(200000, 'f');
  const std::string form = "application/x-www-form-urlencoded";
  struct {
    const char* name;
    std::string body;
    std::string content_type;
    std::string addr;
  } cases[] = {
      {"granted", dir.body(), form, "10.0.0.1"},
      {"denied, a long field", dir.body() + "&x=" + field, form, "10.9.9.9"},
      {"no rule", dir.body("none") + "&x=" + field, form, "10.0.0.1"},
      {"body left unread", "x=" + field, "text/plain", "10.0.0.1"},
  };
  for (const auto& c : cases) {
    std::remove(dir.path(log_file).c_str());
    run_options options{
        .env = {"CONTENT_TYPE=" + c.content_type, "CONTENT_LENGTH=" + std::to_string(c.body.size()),
                "REMOTE_ADDR=" + c.addr, "TZ=UTC0"},
        .body = c.body,
        .cwd = dir.home()};
    run_result plain = run_kavrel(options);
    std::vector<log_fields> plain_lines = undated_lines(dir);
    options.limits = {{RLIMIT_STACK, 32 * 1024}};
    run_result small = run_kavrel(options);
    EXPECT_EQ(small.out, plain.out) << c.name;
    EXPECT_EQ(small.err, plain.err) << c.name;
    EXPECT_EQ(small.status, plain.status) << c.name;
    // The same line once more.
    std::vector<log_fields> twice = plain_lines;
    twice.insert(twice.end(), plain_lines.begin(), plain_lines.end());
    EXPECT_EQ(undated_lines(dir), twice) << c.name;
  }
}

// A field behind Home and Key that fills the rest of the first block of
// the form's storage exactly (its bytes and two terminators), and one byte
// less and more: each request is served as any other. (A sanitizer build
// tells a byte written past the block.)
TEST(Limits, FieldsThatFillAFormBlockExactly) {
  served_site dir;
  // "Home" and its value, "Key" and "k", each with its terminator.
  const std::size_t kept = 5 + dir.home().size() + 1 + 4 + 2;
  for (long delta : {-1L, 0L, 1L}) {
    std::string filler(
        static_cast<std::size_t>(static_cast<long>(kavrel::field_block_room - kept - 2) + delta),
        'x');
    for (const std::string& body :
         {dir.body() + "&" + filler, dir.body() + "&" + filler + "&a=b"}) {
      run_result r = run_kavrel(dir.request_from("10.0.0.1", body));
      EXPECT_EQ(r.out, dir.ok_reply()) << delta;
      EXPECT_EQ(r.err, "") << delta;
      EXPECT_EQ(r.status, 0) << delta;
    }
  }
  EXPECT_EQ(dir.log_lines().size(), 6u);
}

// A start-up file or a users file that never ends (here /dev/zero, read
// as a file) keeps the run reading until its CPU-time limit; the hard limit
// then ends it by SIGKILL, whatever the web server sends. Nothing has gone
// out by then (the reply is held until the end) and no line is logged: the
// web server answers with its own error. Run under an inherited limit of
// one second, which the program keeps.
TEST(Limits, EndlessConfigurationEndsAtTheCpuTimeLimit) {
  struct {
    const char* name;
    bool endless_start_up;  // else the rule's users file is the endless one
  } cases[] = {
      {"start-up file", true},
      {"users file", false},
  };
  for (const auto& c : cases) {
    served_site dir;
    if (c.endless_start_up) {
      std::remove(dir.path(start_up).c_str());
      ASSERT_EQ(symlink("/dev/zero", dir.path(start_up).c_str()), 0);
    } else {
      ASSERT_EQ(symlink("/dev/zero", dir.path("endless-users").c_str()), 0);
      dir.set_start_up_file("k " + dir.path("endless-users") + " " + dir.path("ok") + " " +
                            dir.path("no") + "\n");
    }
    run_result r = dir.post("Key=k", {"REMOTE_ADDR=10.0.0.1"}, {{RLIMIT_CPU, 1}});
    EXPECT_EQ(r.status, 128 + SIGKILL) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(dir.log(), "") << c.name;
  }
}

// The limit of "Max cpu time" in /proc/PID/limits: soft and hard.
std::string cpu_limit_of(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max cpu time", 0) != 0) continue;
    std::istringstream words(line.substr(12));
    std::string soft, hard;
    words >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

// The program sets its limit itself at the start of a request run, and
// never raises one the server set lower.
TEST(Limits, RequestRunSetsItsCpuTimeLimit) {
  served_site dir;
  std::remove(dir.path(start_up).c_str());
  ASSERT_EQ(symlink("/dev/zero", dir.path(start_up).c_str()), 0);
  struct {
    const char* name;
    std::vector<resource_limit> limits;
    std::string seen;
  } cases[] = {
      {"none inherited", {}, "60 60"},
      {"a lower one inherited", {{RLIMIT_CPU, 30}}, "30 30"},
  };
  for (const auto& c : cases) {
    run_options o = dir.request(dir.body(), {"REMOTE_ADDR=10.0.0.1"});
    o.limits = c.limits;
    process p(o);
    p.close_in();
    wait_for_signal_handlers(p.pid());
    std::string seen;
    // The limit is set right after the handlers; the run then reads on.
    for (int tries = 0; tries < 30000 && seen != c.seen; ++tries, usleep(1000)) {
      seen = cpu_limit_of(p.pid());
    }
    EXPECT_EQ(seen, c.seen) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
