// The confinement of the request process, proved on a real request run: the
// probe program (confinement_probe.cpp) tries, after each step, what an
// attacker who had taken over the process would; and a kernel without
// seccomp or without Landlock, simulated by the probe of it failing, runs
// every request as the program always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "harness/files.hpp"
#include "harness/log_fields.hpp"
#include "harness/pages.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

const std::string probe_program = KAVREL_PROBE_PROGRAM;

// What came of an attempt.
enum class outcome {
  ended,    // the filter ended the process (SIGSYS) at the attempt
  refused,  // the call failed (Landlock: EACCES) and the request went on
  allowed,  // the step does not cover it (see the table)
};

struct attempt_case {
  const char* step;
  const char* attempt;
  outcome expected;
  // Where the first step has more accepted homes than it makes rules for,
  // when that differs.
  std::optional<outcome> with_many_homes = std::nullopt;
};

// Every attempt after every step. After the first step reading stays
// open: the rule's files, which may be anywhere, are not known yet; the
// second step closes it. With more accepted homes than the first step
// makes rules for, writing stays open until the second step.
const attempt_case attempt_cases[] = {
    {"start", "read", outcome::allowed},
    {"start", "append", outcome::refused, outcome::allowed},
    {"start", "overwrite", outcome::ended},
    {"start", "exec", outcome::ended},
    {"start", "socket", outcome::ended},
    {"start", "fork", outcome::ended},
    {"start", "exec-memory", outcome::ended},
    {"start", "ptrace", outcome::ended},
    {"rule", "read", outcome::refused},
    {"rule", "append", outcome::refused},
    {"rule", "overwrite", outcome::ended},
    {"rule", "exec", outcome::ended},
    {"rule", "socket", outcome::ended},
    {"rule", "fork", outcome::ended},
    {"rule", "exec-memory", outcome::ended},
    {"rule", "ptrace", outcome::ended},
    // Another accepted site's log, opened for appending as the log is, or
    // opened to truncate it, or truncated by its path: it can never be cut
    // back, before the rule is known or after.
    {"start", "truncate", outcome::refused},
    {"rule", "truncate", outcome::refused},
    {"start", "truncate-open", outcome::ended},
    {"rule", "truncate-open", outcome::ended},
    {"start", "truncate-path", outcome::ended},
    {"rule", "truncate-path", outcome::ended},
    // What is left: looking at the status of any file.
    {"start", "stat", outcome::allowed},
    {"rule", "stat", outcome::allowed},
};

// The file an attempt aims at: another site's page to read, overwrite or
// look at, a new file there to append to, its log to cut back.
std::string target_of(const site& other, const std::string& attempt) {
  if (std::string_view(attempt).starts_with("truncate")) return other.path(log_file);
  return other.path(attempt == "append" ? "planted" : "secret.html");
}

// Another site that the request program serves, with a log of its own.
struct other_site : served_site {
  other_site() {
    write("secret.html", "another site's page\n");
    write(log_file, "another site's line\n");
  }
};

run_result run_probe(const run_options& request, const std::vector<std::string>& probe_env) {
  run_options options = request;
  options.env.insert(options.env.end(), probe_env.begin(), probe_env.end());
  return run_program(probe_program, options);
}

// The log with the dates taken out: two runs a second apart write the same.
std::vector<log_fields> undated(const site& s) {
  std::vector<log_fields> out;
  for (const std::string& line : s.log_lines()) {
    std::optional<log_fields> fields = split_log_line(line);
    out.push_back(fields ? log_fields{fields->key, fields->client, "", fields->verdict}
                         : log_fields{line, "", "", "not a log line"});
  }
  return out;
}

// An accepted homes file of the two sites, and of `more` homes besides
// (that do not exist), in `dir`.
std::string homes_file_of(const temp_dir& dir, const site& s, const site& other, std::size_t more) {
  std::string homes = s.home() + "\n" + other.home() + "\n";
  for (std::size_t i = 0; i < more; ++i) homes += dir.path() + "/home" + std::to_string(i) + "\n";
  return dir.write("accepted_homes", homes);
}

void expect_attempt(const attempt_case& c, bool many_homes) {
  std::string name = std::string(c.step) + " " + c.attempt + (many_homes ? ", many homes" : "");
  outcome expected = many_homes && c.with_many_homes ? *c.with_many_homes : c.expected;
  served_site s;
  other_site other;
  temp_dir dir;
  std::string homes = homes_file_of(dir, s, other, many_homes ? 15 : 0);
  std::string target = target_of(other, c.attempt);
  run_result r = run_probe(s.request_from("10.0.0.1", s.body()),
                           {"KAVREL_PROBE=" + std::string(c.step) + " " + c.attempt + " " + target,
                            "KAVREL_PROBE_HOMES=" + homes});
  std::string said = "probe: " + std::string(c.step) + " " + c.attempt + ": ";
  switch (expected) {
    case outcome::ended:
      // Nothing of the request is lost before the step: the probe sends
      // out what it had, the header after the lookup.
      EXPECT_EQ(r.out, std::string(c.step) == "rule" ? header() : "") << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_EQ(r.status, 128 + SIGSYS) << name;
      EXPECT_EQ(s.log(), "") << name;
      break;
    case outcome::refused:
    case outcome::allowed:
      EXPECT_EQ(r.out, s.ok_reply()) << name;
      EXPECT_EQ(r.err, said + (expected == outcome::refused ? "refused (Permission denied)\n"
                                                            : "allowed\n"))
          << name;
      EXPECT_EQ(r.status, 0) << name;
      EXPECT_EQ(undated(s), (std::vector<log_fields>{{"k", "10.0.0.1", "", "Access Granted"}}))
          << name;
      break;
  }
  EXPECT_EQ(other.read("secret.html"), "another site's page\n") << name;
  EXPECT_EQ(other.log(), "another site's line\n") << name;
  EXPECT_EQ(other.exists("planted"),
            expected == outcome::allowed && std::string(c.attempt) == "append")
      << name;
}

TEST(Confinement, EveryAttemptAfterEachStep) {
  for (const attempt_case& c : attempt_cases) expect_attempt(c, false);
}

// The first step's other shape, for more accepted homes than it makes
// rules for: only writing differs, and only until the rule is known.
TEST(Confinement, EveryAttemptAfterEachStepWithManyHomes) {
  for (const attempt_case& c : attempt_cases) expect_attempt(c, true);
}

// Requests of every kind, for the comparisons below.
struct request_case {
  const char* name;
  std::string fields;  // behind Home=<home>; none when empty
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<resource_limit> limits;
};

std::vector<request_case> request_cases() {
  return {
      {"granted", "Key=k", {}, {"REMOTE_ADDR=10.0.0.1"}, {}},
      {"denied", "Key=k", {}, {"REMOTE_ADDR=10.9.9.9"}, {}},
      {"granted by host name", "Key=k", {}, {"REMOTE_HOST=10.0.0.1", "REMOTE_ADDR=1.2.3.4"}, {}},
      {"the log line past the file-size limit",
       "Key=k",
       {},
       {"REMOTE_ADDR=10.0.0.1"},
       {{RLIMIT_FSIZE, 10}}},
      {"missing key", "Key=none", {}, {"REMOTE_ADDR=10.0.0.1"}, {}},
      {"empty key", "Key=", {}, {"REMOTE_ADDR=10.0.0.1"}, {}},
      {"missing users file", "Key=no-users", {}, {"REMOTE_ADDR=10.0.0.1"}, {}},
      {"missing OK file", "Key=no-ok", {}, {"REMOTE_ADDR=10.0.0.1"}, {}},
      {"missing NOT OK file", "Key=no-not-ok", {}, {"REMOTE_ADDR=10.9.9.9"}, {}},
      {"no form at all", "", {}, {}, {}},
      {"version", "", {"-v"}, {}, {}},
      {"rejected command line", "", {"-x"}, {}, {}},
  };
}

// A site with a rule for each missing file.
void add_broken_rules(const served_site& s) {
  std::string users = s.path("users"), ok = s.path("ok"), no = s.path("no");
  s.set_start_up_file("k " + users + " " + ok + " " + no + "\nno-users " + s.path("gone") + " " +
                      ok + " " + no + "\nno-ok " + users + " " + s.path("gone") + " " + no +
                      "\nno-not-ok " + users + " " + ok + " " + s.path("gone") + "\n");
}

run_options request_of(const served_site& s, const request_case& c) {
  if (c.fields.empty()) return {.args = c.args, .env = c.env, .cwd = s.dir()};
  run_options options = s.request("Home=" + s.home() + "&" + c.fields, c.env);
  options.limits = c.limits;
  return options;
}

// Runs every request through the program under test and then through the
// probe program with `probe_env`, in the same site, and compares them.
void expect_requests_unchanged(const std::vector<std::string>& probe_env) {
  for (const request_case& c : request_cases()) {
    std::string name = std::string(c.name) + " (" + probe_env.back() + ")";
    served_site s;
    add_broken_rules(s);
    run_result plain = run_kavrel(request_of(s, c));
    std::vector<log_fields> plain_log = undated(s);
    std::filesystem::remove(s.path(log_file));
    run_result probed = run_probe(request_of(s, c), probe_env);
    EXPECT_EQ(probed.out, plain.out) << name;
    EXPECT_EQ(probed.err, plain.err) << name;
    EXPECT_EQ(probed.status, plain.status) << name;
    EXPECT_EQ(undated(s), plain_log) << name;
  }
}

TEST(Confinement, EveryRequestUnchangedOnThisKernel) {
  expect_requests_unchanged({"KAVREL_PROBE_KERNEL="});
}

// The probe of Landlock fails: not built (ENOSYS), or built and not
// enabled at boot (EOPNOTSUPP); and a kernel without seccomp filters.
TEST(Confinement, EveryRequestUnchangedOnAKernelWithoutIt) {
  for (const char* kind : {"no-landlock", "landlock-off", "no-seccomp"}) {
    expect_requests_unchanged({"KAVREL_PROBE_KERNEL=" + std::string(kind)});
  }
}

// Where the kernel lacks a step, what it would refuse is allowed: the
// simulation takes the step away, and nothing else.
TEST(Confinement, AKernelWithoutItAllowsWhatTheStepWouldRefuse) {
  struct kernel_case {
    const char* kernel;
    const char* attempt;
  };
  const kernel_case cases[] = {
      {"no-landlock", "rule read"},
      {"landlock-off", "rule read"},
      {"no-seccomp", "start socket"},
  };
  for (const kernel_case& c : cases) {
    served_site s;
    site other(file_map{{"secret.html", "another site's page\n"}});
    run_result r =
        run_probe(s.request_from("10.0.0.1", s.body()),
                  {"KAVREL_PROBE_KERNEL=" + std::string(c.kernel),
                   "KAVREL_PROBE=" + std::string(c.attempt) + " " + other.path("secret.html")});
    EXPECT_EQ(r.out, s.ok_reply()) << c.kernel;
    EXPECT_EQ(r.err, "probe: " + std::string(c.attempt) + ": allowed\n") << c.kernel;
    EXPECT_EQ(r.status, 0) << c.kernel;
  }
}

// Another accepted site's log cannot be cut back before the rule is known
// where the kernel has either guard: the filter refuses it, and Landlock
// in its stead where the kernel has no seccomp filters.
TEST(Confinement, NoLogCutBackWithEitherGuard) {
  for (const char* kernel : {"", "no-landlock", "no-seccomp"}) {
    served_site s;
    other_site other;
    temp_dir dir;
    run_result r = run_probe(s.request_from("10.0.0.1", s.body()),
                             {"KAVREL_PROBE_KERNEL=" + std::string(kernel),
                              "KAVREL_PROBE=start truncate " + other.path(log_file),
                              "KAVREL_PROBE_HOMES=" + homes_file_of(dir, s, other, 0)});
    EXPECT_EQ(r.out, s.ok_reply()) << kernel;
    EXPECT_EQ(r.err, "probe: start truncate: refused (Permission denied)\n") << kernel;
    EXPECT_EQ(r.status, 0) << kernel;
    EXPECT_EQ(other.log(), "another site's line\n") << kernel;
  }
}

// A log's text with the date of each log line taken out, so that two runs
// a second apart write the same; any other line (not a log line, or one
// cut short) stays as it is, and so does a last line without its end.
std::string undated_text(const std::string& log) {
  std::string out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    std::string line = log.substr(at, end == std::string::npos ? end : end - at);
    std::optional<log_fields> fields = split_log_line(line);
    if (fields) line = fields->key + " " + fields->client + " " + fields->verdict;
    out += line + (end == std::string::npos ? "" : "\n");
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return out;
}

// Runs that must give what the unconfined program gives: a confined run of
// `program` and a run of the probe program without either guard, in the
// same site that `prepare` lays out, its log put back between them, give
// the same reply, status and log, byte for byte but for the dates.
struct compared_runs {
  std::string name;
  std::function<void(const served_site&)> prepare;
  std::function<run_options(const served_site&)> request;
  // Where the log lands; the site's log when empty.
  std::string log_place{};
};

void expect_as_unconfined(const compared_runs& c, const std::string& program = program_path()) {
  served_site s;
  c.prepare(s);
  const std::string log = c.log_place.empty() ? s.path(log_file) : c.log_place;
  const std::optional<std::string> before =
      std::filesystem::exists(log) ? std::optional(read_file(log)) : std::nullopt;
  auto one = [&](const std::string& path, const std::vector<std::string>& more_env) {
    run_options options = c.request(s);
    options.env.insert(options.env.end(), more_env.begin(), more_env.end());
    std::pair<run_result, std::string> r{run_program(path, options), undated_text(read_file(log))};
    std::filesystem::remove(log);
    if (before) write_file(log, *before);
    return r;
  };
  auto [confined, confined_log] = one(program, {});
  auto [unconfined, unconfined_log] = one(probe_program, {"KAVREL_PROBE_KERNEL=unconfined"});
  EXPECT_EQ(confined.out, unconfined.out) << c.name;
  EXPECT_EQ(confined.err, unconfined.err) << c.name;
  EXPECT_EQ(confined.status, unconfined.status) << c.name;
  EXPECT_EQ(confined_log, unconfined_log) << c.name;
}

// With one or two descriptors free (as many taken by what the web server
// left open, under a low limit), a rule cannot be opened: the step is left
// out and every request is served as the unconfined program serves it, its
// log line written.
TEST(Confinement, FewFreeDescriptorsServeAsUnconfined) {
  for (const char* free : {"1", "2", "3", "4"}) {
    for (const request_case& r : request_cases()) {
      compared_runs c{std::string(r.name) + ", " + free + " free", add_broken_rules,
                      [&r, free](const served_site& s) {
                        run_options options = request_of(s, r);
                        options.limits.push_back({RLIMIT_NOFILE, 64});
                        options.env.push_back("KAVREL_PROBE_FREE=" + std::string(free));
                        // LeakSanitizer's check at exit needs descriptors of
                        // its own, which this test takes away on purpose;
                        // builds without it ignore the variable.
                        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
                        return options;
                      }};
      expect_as_unconfined(c, probe_program);
    }
  }
}

// A log that is a link, or in a folder that is one, is written where the
// link points, as the unconfined program writes it.
TEST(Confinement, LinkedLogWrittenWhereTheLinkPoints) {
  const struct {
    const char* name;
    bool log_exists;
    bool folder_linked;
  } cases[] = {
      {"the log a link to a log", true, false},
      {"the folder a link", false, true},
      {"the folder a link, the log there", true, true},
  };
  for (const auto& lc : cases) {
    temp_dir elsewhere;
    const std::string target = elsewhere.path() + "/logs/kavrel.log";
    compared_runs c{lc.name,
                    [&](const served_site& s) {
                      if (lc.log_exists) elsewhere.write("logs/kavrel.log", "an older line\n");
                      if (lc.folder_linked) {
                        std::filesystem::create_directories(elsewhere.path() + "/logs");
                        std::filesystem::remove_all(s.path("dormast/log"));
                        std::filesystem::create_directory_symlink(elsewhere.path() + "/logs",
                                                                  s.path("dormast/log"));
                      } else {
                        std::filesystem::create_symlink(target, s.path(log_file));
                      }
                    },
                    [](const served_site& s) { return s.request_from("10.0.0.1", s.body()); },
                    target};
    expect_as_unconfined(c);
  }
}

// A small file system of the test's own, mounted on `dir` in the test's
// mount namespace (harness/seal.hpp) and filled up to its last page.
class full_disk {
 public:
  explicit full_disk(const std::string& dir) : dir_(dir) {
    mounted_ = ::mount("kavrel-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=16k,mode=0755") == 0;
    // Three of its four pages.
    if (mounted_) write_file(dir + "/filler", std::string(3 * 4096, 'f'));
  }
  ~full_disk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  full_disk(const full_disk&) = delete;
  full_disk& operator=(const full_disk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// The log is missing when the rule is known; another request then creates
// it with a line that takes the disk's last page but a few bytes. The line
// of the request does not fit: it is written whole or not at all, and the
// log holds the other request's line alone, as the unconfined program
// leaves it.
TEST(Confinement, LogCreatedAfterTheRuleOnAFullDisk) {
  served_site s;
  full_disk disk(s.path("dormast/log"));
  ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
  const std::string other_line = std::string(4089, 'c') + "\n";
  for (const char* kernel : {"", "unconfined"}) {
    run_result r = run_probe(s.request_from("10.0.0.1", s.body()),
                             {"KAVREL_PROBE_KERNEL=" + std::string(kernel),
                              "KAVREL_PROBE=rule concurrent-log " + s.path(log_file)});
    EXPECT_EQ(r.out, s.ok_reply()) << kernel;
    EXPECT_EQ(r.err, "probe: rule concurrent-log: allowed\n") << kernel;
    EXPECT_EQ(r.status, 0) << kernel;
    EXPECT_EQ(s.log(), other_line) << kernel;
    std::filesystem::remove(s.path(log_file));
  }
}

// The index of the first line of `lines` from `from` on that holds all of
// `parts`; lines.size() when none does.
std::size_t find_line(const std::vector<std::string>& lines, std::size_t from,
                      const std::vector<std::string>& parts) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const std::string& part : parts) all = all && lines[i].find(part) != std::string::npos;
    if (all) return i;
  }
  return lines.size();
}

// The lines of strace's account of a run of the probe program for
// `request`; none, and the test skipped, where strace is missing.
std::optional<std::vector<std::string>> strace_of(const run_options& request,
                                                  const std::string& expected_out) {
  std::string strace;
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (std::filesystem::exists(path)) strace = path;
  }
  if (strace.empty()) return std::nullopt;
  temp_dir scratch;
  std::string trace = scratch.path() + "/trace";
  run_options traced = request;
  traced.args = {"-f", "-s", "512", "-o", trace, probe_program};
  run_result r = run_program(strace, traced);
  EXPECT_EQ(r.out, expected_out) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(read_file(trace));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How many lines of `lines` hold all of `parts`.
std::size_t count_lines(const std::vector<std::string>& lines,
                        const std::vector<std::string>& parts) {
  std::size_t times = 0;
  for (std::size_t i = find_line(lines, 0, parts); i < lines.size();
       i = find_line(lines, i + 1, parts)) {
    ++times;
  }
  return times;
}

struct traced_step {
  const char* what;
  std::vector<std::string> parts;
};

// Each step in the trace, in its order.
void expect_in_order(const std::vector<std::string>& lines, const std::vector<traced_step>& steps) {
  std::size_t at = 0;
  for (const traced_step& st : steps) {
    std::size_t found = find_line(lines, at, st.parts);
    ASSERT_LT(found, lines.size()) << st.what << ", after line " << at;
    at = found + 1;
  }
}

#define KAVREL_SKIP_WITHOUT(lines) \
  if (!(lines)) GTEST_SKIP() << "strace is not installed (apt-get install strace)"

// strace shows the calls that set the confinement up, in their places: the
// filter, the accepted homes read, and the first ruleset with the log
// directories of the default location and of the accepted homes, before
// the body is read; the narrowing after the lookup opened the rule's
// files, before the users file is read for the decision, with a rule made
// from each descriptor the lookup opened and one for the log's directory
// from the descriptor the first step opened; the log line's room reserved
// before it is written.
TEST(Confinement, StraceShowsTheSteps) {
  served_site s;
  temp_dir dir;
  run_options request = s.request_from("10.0.0.1", s.body());
  request.env.push_back("KAVREL_PROBE_HOMES=" + dir.write("homes", s.home() + "\n"));
  std::optional<std::vector<std::string>> lines = strace_of(request, s.ok_reply());
  KAVREL_SKIP_WITHOUT(lines);
  const std::string users = "\"" + s.path("users") + "\"";
  const std::string no = "\"" + s.path("no") + "\"";
  const std::string log_dir = s.path("dormast/log") + "\"";
  expect_in_order(
      *lines,
      {
          {"no new privileges", {"prctl(PR_SET_NO_NEW_PRIVS, 1"}},
          {"the filter", {"seccomp(SECCOMP_SET_MODE_FILTER", "= 0"}},
          {"the Landlock ABI",
           {"landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION)"}},
          {"the accepted homes", {"openat(", "/homes\"", "O_RDONLY|O_CLOEXEC)"}},
          {"the first ruleset", {"landlock_create_ruleset({handled_access_fs="}},
          // Missing in the test's sealed root, so without a rule.
          {"the default location's log directory", {"openat(", "\"/dormast/log\"", "O_PATH"}},
          {"the log directory of this home", {"openat(", log_dir, "O_PATH"}},
          {"its rule", {"landlock_add_rule(", "LANDLOCK_ACCESS_FS_MAKE_REG", "= 0"}},
          {"the first narrowing", {"landlock_restrict_self(", "= 0"}},
          {"the body read", {"read(0, \"Home="}},
          {"the lookup opens the NOT OK page", {"openat(", no, "O_RDONLY|O_CLOEXEC)"}},
          {"the zone data", {"openat(", "/etc/localtime"}},
          {"the ruleset", {"landlock_create_ruleset({handled_access_fs="}},
          {"a rule on the users file the lookup opened",
           {"landlock_add_rule(", "READ_FILE", "= 0"}},
          {"the log's directory, from the first step's descriptor",
           {"landlock_add_rule(", "LANDLOCK_ACCESS_FS_MAKE_REG", "= 0"}},
          {"the narrowing", {"landlock_restrict_self(", "= 0"}},
          {"the users file read", {"openat(", users, "O_RDONLY|O_CLOEXEC)"}},
          {"room for the log line", {"fallocate(", "FALLOC_FL_KEEP_SIZE", "= 0"}},
          {"the log line", {"write(", "Access Granted"}},
      });
  // Each is done once: no new privileges for both guards, the ABI probed
  // for both rulesets, the homes read for the first step and the lookup,
  // the log's directory opened for both steps, and the rule's files opened
  // by the lookup alone.
  const struct {
    const char* what;
    std::vector<std::string> parts;
    std::size_t times;
  } once[] = {
      {"no new privileges", {"prctl(PR_SET_NO_NEW_PRIVS"}, 1},
      {"the Landlock ABI", {"LANDLOCK_CREATE_RULESET_VERSION"}, 1},
      {"the accepted homes opened", {"openat(", "/homes\""}, 1},
      {"the log's directory opened", {"openat(", log_dir, "O_PATH"}, 1},
      {"the users file opened", {"openat(", users}, 2},
      {"the NOT OK page opened", {"openat(", no}, 1},
  };
  for (const auto& o : once) EXPECT_EQ(count_lines(*lines, o.parts), o.times) << o.what;
}

// With more accepted homes than the first step makes rules for, it opens
// no path for a home, and the homes are still read once: the lookup goes
// on with the first step's reading. A request that brings no form (a GET)
// ends before either: no homes read, no path opened, no ruleset.
TEST(Confinement, StraceShowsTheStepsCostNothingPerHome) {
  served_site s;
  temp_dir dir;
  std::string homes;
  for (int i = 0; i < 200; ++i) homes += dir.path() + "/home" + std::to_string(i) + "\n";
  std::string homes_file = dir.write("homes", homes + s.home() + "\n");
  const struct {
    const char* name;
    run_options request;
    std::string reply;
    std::size_t rulesets, homes_read;
  } cases[] = {
      {"many homes", s.request_from("10.0.0.1", s.body()), s.ok_reply(), 2, 1},
      {"a GET",
       {.env = {"REQUEST_METHOD=GET", "REMOTE_ADDR=10.0.0.1"}, .cwd = s.dir()},
       error_reply(page::wrong_cgi_call),
       0,
       0},
  };
  for (const auto& c : cases) {
    run_options request = c.request;
    request.env.push_back("KAVREL_PROBE_HOMES=" + homes_file);
    std::optional<std::vector<std::string>> lines = strace_of(request, c.reply);
    KAVREL_SKIP_WITHOUT(lines);
    std::size_t body = find_line(*lines, 0, {"read(0, "});
    std::vector<std::string> before_body(lines->begin(),
                                         lines->begin() + static_cast<std::ptrdiff_t>(body));
    EXPECT_EQ(count_lines(before_body, {"O_PATH"}), 0u) << c.name;
    EXPECT_EQ(count_lines(*lines, {"landlock_create_ruleset({handled_access_fs="}), c.rulesets)
        << c.name;
    EXPECT_EQ(count_lines(*lines, {"openat(", "/homes\""}), c.homes_read) << c.name;
  }
}

// The date of `when` as the log writes it, in the zone `tz`.
std::string log_date(std::time_t when, const char* tz) {
  std::string old = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", tz, 1);
  tzset();
  std::tm local{};
  localtime_r(&when, &local);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", days[local.tm_wday],
                months[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_year + 1900);
  setenv("TZ", old.c_str(), 1);
  tzset();
  return text;
}

// The zone file is read before the file system is narrowed: the log line
// carries the local date of the zone, as the unconfined program writes it.
TEST(Confinement, LocalDateOfTheLogUnchanged) {
  for (const char* tz : {"Asia/Tokyo", "America/New_York", "UTC0"}) {
    served_site s;
    std::time_t before = std::time(nullptr);
    run_result r =
        run_kavrel(s.request(s.body(), {"REMOTE_ADDR=10.0.0.1", "TZ=" + std::string(tz)}));
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.out, s.ok_reply()) << tz;
    std::vector<std::string> lines = s.log_lines();
    ASSERT_EQ(lines.size(), 1u) << tz;
    std::optional<log_fields> fields = split_log_line(lines[0]);
    ASSERT_TRUE(fields) << lines[0];
    std::vector<std::string> dates;
    for (std::time_t t = before; t <= after; ++t) dates.push_back(log_date(t, tz));
    EXPECT_NE(std::find(dates.begin(), dates.end(), fields->date), dates.end())
        << tz << ": " << fields->date << " is not the local date of the run";
  }
}

// kavrel-check --confinement names what the running kernel gives; the test
// asks the kernel the same.
TEST(Confinement, KavrelCheckTellsWhatThisKernelGives) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
  std::string expected =
      "system-call filter: seccomp, from the start of a request: no new program, process, "
      "socket or executable memory, no file cut back\n";
  expected += abi > 0 ? "file system: Landlock ABI " + std::to_string(abi) +
                            ", from the start: writing only where a log may be (with more than "
                            "16 accepted homes: not narrowed); once the rule is found: reading "
                            "only its three files, writing "
                            "only in the log's directory\n"
                      : "file system: not narrowed (the kernel has no Landlock, or it is not "
                        "enabled at boot: add landlock to lsm=)\n";
  expected += "this build: the request program confines itself\n";
  run_result r = run_program(check_program_path(), {.args = {"--confinement"}});
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, abi > 0 ? 0 : 1);
}

}  // namespace
}  // namespace kavrel_test
