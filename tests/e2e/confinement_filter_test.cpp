// The system-call filter's checks of arguments on a real request run: in a
// log's folder, where the file system's guard lets a file be created after
// either step, the filter ends a request that creates one with a mode
// beyond the log's own.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/files.hpp"
#include "harness/log_fields.hpp"
#include "harness/pages.hpp"
#include "harness/runner.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

struct filter_case {
  const char* step;
  const char* attempt;  // on a new file in the site's log folder
  bool ends;            // the filter ends the request, or the attempt is allowed
};

const filter_case filter_cases[] = {
    {"start", "setuid-create", true},
    {"rule", "setuid-create", true},
    {"start", "append", false},  // mode 0644: the same file may be created
    {"rule", "append", false},
};

TEST(ConfinementFilter, NoFileCreatedWithAModeBeyondTheLogsOwn) {
  const std::string planted = "dormast/log/planted";
  for (const filter_case& c : filter_cases) {
    std::string name = std::string(c.step) + " " + c.attempt;
    served_site s;
    run_options request = s.request_from("10.0.0.1", s.body());
    request.env.push_back("KAVREL_PROBE=" + name + " " + s.path(planted));
    run_result r = run_program(KAVREL_PROBE_PROGRAM, request);
    if (c.ends) {
      EXPECT_EQ(r.out, std::string(c.step) == "rule" ? header() : "") << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(r.status, 128 + SIGSYS) << name;
      EXPECT_EQ(s.log(), "") << name;
    } else {
      EXPECT_EQ(r.out, s.ok_reply()) << name;
      EXPECT_EQ(r.err, "probe: " + name + ": allowed\n") << name;
      EXPECT_EQ(r.status, 0) << name;
    }
    EXPECT_EQ(s.exists(planted), !c.ends) << name;
  }
}

// The log's lines without their dates, which two runs a second apart differ in.
std::vector<std::string> undated_log(const site& s) {
  std::vector<std::string> lines;
  for (const std::string& line : s.log_lines()) {
    std::optional<log_fields> fields = split_log_line(line);
    lines.push_back(fields ? fields->key + " " + fields->client + " " + fields->verdict : line);
  }
  return lines;
}

struct closed_case {
  const char* name;
  std::vector<std::string> args;
  bool request;  // a granted request, with its body
};

const closed_case closed_cases[] = {
    {"version", {"-v"}, false},
    {"rejected command line", {"-x"}, false},
    {"granted request", {}, true},
};

// Runs with standard output and error closed, as a server may start the
// program, end by themselves with the status and the log of a run with
// them open: the confined run-time (in a sanitizer build, LeakSanitizer's
// check at the end too) copes with descriptors 1 and 2 missing.
TEST(ConfinementFilter, RunsWithClosedStreamsEndAsWithThemOpen) {
  for (const closed_case& c : closed_cases) {
    served_site s;
    run_options open = c.request ? s.request_from("10.0.0.1", s.body()) : run_options{};
    open.args = c.args;
    run_result plain = run_kavrel(open);
    std::vector<std::string> plain_log = undated_log(s);
    std::filesystem::remove(s.path(log_file));
    run_options closed = open;
    closed.args = {"-c", "exec \"$0\" \"$@\" >&- 2>&-", program_path()};
    closed.args.insert(closed.args.end(), c.args.begin(), c.args.end());
    run_result r = run_program("/bin/sh", closed);
    EXPECT_EQ(r.status, plain.status) << c.name;
    EXPECT_EQ(r.out + r.err, "") << c.name;
    EXPECT_EQ(undated_log(s), plain_log) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
