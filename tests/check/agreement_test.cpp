// kavrel-check explain and replay held against the request program over
// generated sites and edits of every kind: each reply explain tells is the
// reply the program sends, and replay of a candidate copy lists exactly
// the logged requests whose reply the same edit changes. Every
// disagreement is a failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/replay_listing.hpp"
#include "harness/as_user.hpp"
#include "harness/credits.hpp"
#include "harness/file_faults.hpp"
#include "harness/lint_claims.hpp"
#include "harness/site.hpp"
#include "harness/told.hpp"

namespace kavrel_test {
namespace {

// Generates small sites from a seed, applies one edit to a copy and later to the live site, and
// compares three accounts of the same requests: what the request program sends, what explain says
// and what replay lists. ask collects the program's answers, and expect_explained and expect_label
// hold the tool's words against them. The order matters: the live site is asked first, which also
// fills the log that replay reads, then replay runs on the edited copy, and the live site is
// edited last. A second test covers files the request program would hang on, where only the tool
// is run.
const std::vector<std::string> keys = {"k0", "k1", "k2", "k3"};
const std::vector<std::string> clients = {
    "10.1.2.5", "110.1.2.5", "pc7.lab.example", "lab", "10.9.9.9", "", "x"};
// '#' and 'zz' neither hold nor lie inside any of the clients above, so a users file made of these
// alone gives denials.
const std::vector<std::string> pattern_pool = {"10.1.2.", ".lab.example", "10.9.", "pc7",
                                               "#",       "zz",           "lab.e"};

// A site of four rules over three users files and three pages, all named
// by their full paths, as a live site's are.
file_map generated_site(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  file_map files = {{"homes", "@\n"}, {"dormast/log/.keep", ""}};
  std::string rules;
  for (const std::string& key : keys) {
    rules += key + " @/users/u" + std::to_string(pick(3)) + " @/pages/p" + std::to_string(pick(3)) +
             ".html @/pages/p" + std::to_string(pick(3)) + ".html\n";
  }
  files[start_up] = rules;
  for (int u = 0; u < 3; ++u) {
    std::string patterns;
    for (std::size_t n = 1 + pick(3); n > 0; --n)
      patterns += pattern_pool[pick(pattern_pool.size())] + "\n";
    files["users/u" + std::to_string(u)] = patterns;
  }
  for (int p = 0; p < 3; ++p) {
    files["pages/p" + std::to_string(p) + ".html"] = "<p>page " + std::to_string(p) + "</p>\n";
  }
  files["pages/p3.html"] = files["pages/p0.html"];  // for the links, below
  return files;
}

// Changes the first match only, and writes the file back unchanged if there is none. The removed
// rule relies on this: 'k1 ' with its space is the key at the start of its line, and turning it
// into 'k9 ' leaves requests for k1 without a rule.
void replace_in(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  write_file(path, text);
}

void make_directory(const std::string& path) {
  // The path must name an existing file: mkdir fails on a taken name, so the file goes first, and
  // a failure of either step stops the test instead of leaving the site unedited.
  check(unlink(path.c_str()) == 0 && mkdir(path.c_str(), 0755) == 0, path.c_str());
}

void make_null_device(const std::string& path) {
  check(unlink(path.c_str()) == 0 && symlink("/dev/null", path.c_str()) == 0, path.c_str());
}

// `path` made a link to `target`, in place of what it was.
void relink(const std::string& target, const std::string& path) {
  unlink(path.c_str());
  check(symlink(target.c_str(), path.c_str()) == 0, path.c_str());
}

// An edit of a site below `dir` whose files name those of `live`.
struct edit {
  const char* name;
  // For the copy, dir and live differ: the edit writes below dir, but the text of the start-up
  // file it edits still holds paths below live. For the live site both are the same folder.
  std::function<void(const std::string& dir, const std::string& live)> apply;
};

const std::vector<edit> edits = {
    {"pages swapped",
     [](const std::string& dir, const std::string& live) {
       std::string rules = read_file(dir + "/" + start_up);
       std::string line = rules.substr(0, rules.find('\n'));
       // The first page path starts the OK field and the last space starts the NOT OK field. Thus
       // 'k0 L/users/u1 L/pages/p2.html L/pages/p0.html' becomes 'k0 L/users/u1 L/pages/p0.html
       // L/pages/p2.html'. Where both pages are the same file the edit changes nothing, and replay
       // must then list nothing.
       std::size_t ok = line.find(" " + live + "/pages/");
       std::size_t no = line.rfind(" ");
       std::string swapped = line.substr(0, ok) + line.substr(no) + line.substr(ok, no - ok) +
                             rules.substr(line.size());
       write_file(dir + "/" + start_up, swapped);
     }},
    {"page made a directory",
     [](const std::string& dir, const std::string&) { make_directory(dir + "/pages/p0.html"); }},
    {"page unreadable", [](const std::string& dir,
                           const std::string&) { chmod((dir + "/pages/p1.html").c_str(), 0); }},
    {"page a device",
     [](const std::string& dir, const std::string&) { make_null_device(dir + "/pages/p2.html"); }},
    {"page changed",
     [](const std::string& dir, const std::string&) {
       write_file(dir + "/pages/p1.html", "<p>page 1, new</p>\n");
     }},
    {"page removed",
     [](const std::string& dir, const std::string&) { unlink((dir + "/pages/p2.html").c_str()); }},
    {"users file a device",
     [](const std::string& dir, const std::string&) { make_null_device(dir + "/users/u0"); }},
    {"users file a directory",
     [](const std::string& dir, const std::string&) { make_directory(dir + "/users/u1"); }},
    {"users file edited",
     [](const std::string& dir, const std::string&) {
       write_file(dir + "/users/u1", "10.1.\npc7.lab.example\n");
       write_file(dir + "/users/u2", "");
     }},
    {"rule removed", [](const std::string& dir,
                        const std::string&) { replace_in(dir + "/" + start_up, "k1 ", "k9 "); }},
    // Links as cp -a and rsync keep them: one that names the live site by
    // its full path names the copy's file once the copy is live.
    {"page a link into the live site",
     [](const std::string& dir, const std::string& live) {
       write_file(dir + "/pages/p3.html", "<p>page 3, new</p>\n");
       relink(live + "/pages/p3.html", dir + "/pages/p0.html");
     }},
    {"page a relative link",
     [](const std::string& dir, const std::string&) {
       write_file(dir + "/pages/p0.html", "<p>page 0, new</p>\n");
       relink("../pages/./p0.html", dir + "/pages/p1.html");
     }},
    {"users file a link through a linked folder",
     [](const std::string& dir, const std::string& live) {
       write_file(dir + "/users/u2", "x\n10.9.\n");
       relink(live + "/users", dir + "/linked");
       relink(live + "/linked/u2", dir + "/users/u0");
     }},
};

// Holds explain's word on one request against the program's answer, and
// its JSON against its text when `with_json`.
void expect_explained(const site& s, const std::string& key, const std::string& client,
                      const answer& a, const std::string& where, bool with_json) {
  std::vector<std::string> args = {
      "explain", "--home", s.dir(), "--homes-file", accepted_homes_file(), "--", key, client};
  run_result e = run_program(check_program_path(), {.args = args, .cwd = s.dir()});
  std::string reply = line_after(e.out, "reply: ");
  std::string context = where + "\n" + e.out + e.err + "-- the program sent --\n" + a.reply.out;
  expect_told(e.out, a, context);
  bool unreadable = reply.find(", which cannot be read") != std::string::npos;
  bool error = reply.starts_with("the error page ") || unreadable;
  EXPECT_EQ(e.status, error ? 2 : reply.starts_with("the OK page ") ? 0 : 1) << context;
  if (!with_json) return;
  args.insert(args.begin() + 1, "--json");
  expect_json_as_text(e.out, run_program(check_program_path(), {.args = args}).out, context);
}

// The changes replay lists: key and client, and the reply they change to.
std::map<std::pair<std::string, std::string>, std::string> listed(const std::string& out) {
  std::map<std::pair<std::string, std::string>, std::string> changes;
  for (const listed_change& c : changes_of(out)) changes[{c.key, c.client}] = c.to;
  return changes;
}

// The changes replay's JSON lists, as listed() reads its text.
std::map<std::pair<std::string, std::string>, std::string> json_changes(const std::string& json) {
  std::map<std::pair<std::string, std::string>, std::string> changes;
  auto member = [&](const std::string& name, std::size_t& at) {
    std::string lead = "\"" + name + "\": \"";
    at = json.find(lead, at) + lead.size();
    return json.substr(at, json.find('"', at) - at);
  };
  for (std::size_t at = json.find("\"from\": "); at != std::string::npos;
       at = json.find("\"from\": ", at)) {
    std::string to = member("to", at);
    std::string key = member("key", at);
    changes[{key, member("client", at)}] = to;
  }
  return changes;
}

// The reply replay names, held against the program's answer.
void expect_label(const std::string& label, const answer& a, const std::string& where) {
  bool granted = label.starts_with("granted");
  if (granted || label.starts_with("denied")) {
    EXPECT_EQ(a.log_line.ends_with(granted ? "Granted\"" : "Denied\""), true) << where;
    bool unreadable = label.find("page unreadable") != std::string::npos;
    EXPECT_EQ(a.reply.status, unreadable ? 255 : 0) << where;
    return;
  }
  // Any other label is the heading of an error page, and such requests leave no log line.
  EXPECT_NE(a.reply.out.find("<H1>" + label + "</H1>"), std::string::npos) << where;
  EXPECT_EQ(a.log_line, "") << where;
}

TEST(Agreement, ExplainAndReplayAnswerAsTheRequestProgramDoes) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (const edit& change : edits) {
      std::string where = "seed " + std::to_string(seed) + ", " + change.name;
      file_map files = generated_site(seed);
      site live(files);
      accept_home(live.dir());
      std::map<std::pair<std::string, std::string>, answer> before;
      for (const std::string& key : keys) {
        for (const std::string& client : clients) before[{key, client}] = ask(live, key, client);
      }
      // The candidate: a copy whose files still name the live ones.
      site candidate;
      for (const auto& [name, contents] : files) {
        candidate.write(placed(name, live.dir()), placed(contents, live.dir()));
      }
      change.apply(candidate.dir(), live.dir());
      run_result replayed = live.check(
          {"replay", "--home", "@", "--homes-file", "@/homes", "--map", "@=" + candidate.dir()});
      EXPECT_EQ(replayed.err, "") << where;
      auto changes = listed(replayed.out);
      if (seed == 1) {
        run_result json = live.check({"replay", "--home", "@", "--homes-file", "@/homes", "--map",
                                      "@=" + candidate.dir(), "--json"});
        EXPECT_EQ(json_changes(json.out), changes) << where << "\n" << replayed.out << json.out;
      }

      change.apply(live.dir(), live.dir());
      std::size_t changed = 0;
      for (const auto& [request, then] : before) {
        const auto& [key, client] = request;
        std::string at = where + ", key " + key + ", client '" + client + "'";
        answer now = ask(live, key, client);
        expect_explained(live, key, client, now, at, seed == 1 && client == clients[0]);
        bool logged = !then.log_line.empty();
        auto found = changes.find(request);
        EXPECT_EQ(found != changes.end(), logged && !(then == now)) << at << "\n" << replayed.out;
        if (found != changes.end()) {
          expect_label(found->second, now, at + "\n" + replayed.out);
          ++changed;
        }
      }
      EXPECT_EQ(changes.size(), changed) << where << "\n" << replayed.out;
      EXPECT_EQ(replayed.status, changed > 0 ? 1 : 0) << where << "\n" << replayed.out;
    }
  }
}

// Files the request program would wait on or read without end: explain
// and replay say so, and the program is never run on them here.
TEST(Agreement, FilesThatWouldHangAreNamed) {
  file_map files = generated_site(1);
  site live(files);
  accept_home(live.dir());
  for (const std::string& client : clients) ask(live, "k0", client);
  std::string users = read_file(live.dir() + "/" + start_up).substr(3);
  users = users.substr(0, users.find(' '));
  site candidate;
  for (const auto& [name, contents] : files) {
    candidate.write(placed(name, live.dir()), placed(contents, live.dir()));
  }
  std::string copy = candidate.dir() + users.substr(live.dir().size());
  ASSERT_EQ(unlink(copy.c_str()), 0);
  ASSERT_EQ(mkfifo(copy.c_str(), 0600), 0);
  run_result r = live.check({"replay", "--home", "@", "--homes-file", "@/homes", "--map",
                             "@=" + candidate.dir(), "--json"});
  EXPECT_NE(r.out.find("\"to\": \"no reply\""), std::string::npos) << r.out;
  r = live.check({"explain", "k0", "x", "--home", "@", "--homes-file", "@/homes", "--map",
                  "@=" + candidate.dir()});
  EXPECT_NE(r.out.find("reply: none: the users file '" + users + "' is a FIFO"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 2);
  // The JSON names no error page either: the request hangs at the open.
  r = live.check({"explain", "--json", "k0", "x", "--home", "@", "--homes-file", "@/homes", "--map",
                  "@=" + candidate.dir()});
  EXPECT_NE(r.out.find("\"error_page\": null"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"special_file\": \"the users file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"log_line\": null"), std::string::npos) << r.out;
  ASSERT_EQ(unlink(copy.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", copy.c_str()), 0);
  r = live.check({"explain", "k0", "x", "--home", "@", "--homes-file", "@/homes", "--map",
                  "@=" + candidate.dir()});
  EXPECT_NE(r.out.find("reply: none: the users file '" + users + "' is a device that yields bytes"),
            std::string::npos)
      << r.out;
}

// A device that yields bytes as a file of a rule: the request program
// opens each file of the rule in its lookup and reads only the users file
// (for a client that can match) and the page its decision chooses, so only
// the requests that read the device get no reply. The program is run on
// them with a CPU-time limit of one second, which ends it as its own
// limit would; explain, its JSON and replay of the log are held against it.
struct device_case {
  const char* name;
  const char* users;  // "users" (the pattern pc7), "missing", or a device
  const char* ok_page;
  const char* not_ok_page;
  std::string client;
};

std::string rule_file(const char* file) {
  return file[0] == '/' ? file : std::string("@/") + file;
}

// What the program did, read as far as a reply that never ends allows.
struct device_run {
  std::unique_ptr<site> place;
  std::unique_ptr<process> program;
  std::string out;
  int status = -1;
};

TEST(Agreement, DevicesAreReadAsTheProgramReadsThem) {
  const std::string granted = "pc7.lab.example";
  const std::vector<device_case> cases = {
      {"OK page endless, client denied", "users", "/dev/zero", "no", "x"},
      {"OK page endless, client granted", "users", "/dev/zero", "no", granted},
      {"NOT OK page endless, client denied", "users", "ok", "/dev/urandom", "x"},
      {"NOT OK page endless, client granted", "users", "ok", "/dev/urandom", granted},
      {"users file endless, empty client", "/dev/zero", "ok", "no", ""},
      {"users file endless, over-long client", "/dev/zero", "ok", "no", std::string(300, 'x')},
      {"users file endless, a client", "/dev/zero", "ok", "no", "x"},
      {"users file endless, OK page missing", "/dev/zero", "missing", "no", "x"},
      {"all three endless, empty client", "/dev/zero", "/dev/zero", "/dev/zero", ""},
      {"users file missing, pages endless", "missing", "/dev/zero", "/dev/zero", "x"},
  };
  std::vector<device_run> runs;
  for (const device_case& c : cases) {
    device_run& run = runs.emplace_back();
    run.place = std::make_unique<site>(
        file_map{{"homes", "@\n"},
                 {"dormast/log/.keep", ""},
                 {start_up, "k " + rule_file(c.users) + " " + rule_file(c.ok_page) + " " +
                                rule_file(c.not_ok_page) + "\n"},
                 {"users", "zz\npc7\n"},
                 {"ok", "<p>OK</p>\n"},
                 {"no", "<p>NOT OK</p>\n"}});
    accept_home(run.place->dir());
    std::string body = "Home=" + run.place->dir() + "&Key=k";
    run_options o = run.place->request(body, {"REMOTE_HOST=" + c.client});
    o.limits = {{RLIMIT_CPU, 1}};
    run.program = std::make_unique<process>(o);
    run.program->write_in(body);
    run.program->close_in();
  }
  // Every run started before any is read, so that their CPU seconds pass
  // side by side; a reply of the whole room never ends.
  constexpr std::size_t room = 1 << 20;
  for (device_run& run : runs) {
    run.out = run.program->read_out(room);
    run.program->close_out();
    run.status = run.program->wait();
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const device_case& c = cases[i];
    const device_run& run = runs[i];
    const site& s = *run.place;
    std::vector<std::string> lines = s.log_lines();
    run_result e = s.check(home_args({"explain", "--", "k", c.client}));
    std::string context = std::string(c.name) + "\n" + e.out + e.err + "-- the program sent --\n" +
                          run.out.substr(0, 300) + "\n-- status " + std::to_string(run.status);
    std::string reply = line_after("\n" + e.out, "reply: ");
    std::string logged = told_log_line(e.out);
    ASSERT_LE(lines.size(), 1u) << context;
    EXPECT_EQ(lines.empty() ? "" : undated(lines[0]), logged) << context;
    if (reply.starts_with("none: ")) {
      // Ended by the limit, or hanging there (a FIFO), never by itself.
      EXPECT_TRUE(run.status == 128 + SIGKILL || run.status == 128 + SIGXCPU) << context;
      EXPECT_TRUE(run.out.size() == room || run.out.empty()) << context;
      EXPECT_EQ(e.status, 2) << context;
    } else if (reply.starts_with("the error page \"")) {
      std::string heading = reply.substr(16, reply.find('"', 16) - 16);
      EXPECT_NE(run.out.find("<H1>" + heading + "</H1>"), std::string::npos) << context;
      EXPECT_EQ(run.status, 255) << context;
    } else {
      std::string page = reply.substr(reply.find("page ") + 5);
      EXPECT_EQ(run.out, header() + read_file(page)) << context;
      EXPECT_EQ(run.status, 0) << context;
    }
    // The JSON says what the text says, and the lint's claims hold.
    run_result json = s.check(home_args({"explain", "--json", "--", "k", c.client}));
    expect_json_as_text(e.out, json.out, context);
    bool endless = run.status == 128 + SIGKILL || run.status == 128 + SIGXCPU;
    answer a{{run.out, "", run.status}, lines.empty() ? "" : lines[0]};
    expect_lint_claims(s, 1, c.client, a, endless, context);
    // The log replayed against the files that wrote it: nothing changes.
    if (lines.empty()) continue;
    run_result replayed = s.check(home_args({"replay"}));
    EXPECT_TRUE(changes_of(replayed.out).empty()) << context << replayed.out;
    EXPECT_EQ(replayed.status, 0) << context << replayed.out;
  }
}

// Logs that cannot be written: the program answers as ever and writes no
// line, and explain says so instead of naming a line and a file. A link
// is followed: to a log, or to a missing file that the program may create
// (where it confines itself, only in the log's folder). The lint's word on
// the log holds against the program's.
struct log_site {
  const char* name;
  file_map more;
  std::string link;  // what the log links to, '@' placed; none when empty
};

TEST(Agreement, LogsThatCannotBeWritten) {
  const std::vector<log_site> sites = {
      {"no log folder", {}, ""},
      {"the log a folder", {{"dormast/log/kavrel.log/.keep", ""}}, ""},
      {"a link to a file in a folder that does not exist",
       {{"dormast/log/.keep", ""}},
       "@/gone/kavrel.log"},
      {"a link to a file in another folder that takes it",
       {{"dormast/log/.keep", ""}, {"logs/.keep", ""}},
       "@/logs/kavrel.log"},
      {"a link to a file in the log's folder", {{"dormast/log/.keep", ""}}, "@/dormast/log/a.log"},
      {"a link to a log",
       {{"dormast/log/.keep", ""}, {"logs/kavrel.log", ""}},
       "@/logs/kavrel.log"},
  };
  for (const log_site& l : sites) {
    file_map files = {{"homes", "@\n"},
                      {start_up, "k @/users @/ok @/no\n"},
                      {"users", "zz pc7\n"},
                      {"ok", "<p>OK</p>\n"},
                      {"no", "<p>NOT OK</p>\n"}};
    files.insert(l.more.begin(), l.more.end());
    site s(files);
    if (!l.link.empty()) {
      ASSERT_EQ(symlink(s.placed(l.link).c_str(), s.path(log_file).c_str()), 0) << l.name;
    }
    accept_home(s.dir());
    for (const std::string client : {"pc7.lab.example", "x"}) {
      std::string where = std::string(l.name) + ", client " + client;
      answer served = ask(s, "k", client);
      run_result e = s.check(home_args({"explain", "k", client}));
      EXPECT_EQ(served.reply.status, 0) << where;
      EXPECT_EQ(served.reply.out, header() + (client == "x" ? "<p>NOT OK</p>\n" : "<p>OK</p>\n"))
          << where;
      expect_told(e.out, served, where + "\n" + e.out);
      run_result json = s.check(home_args({"explain", "--json", "k", client}));
      expect_json_as_text(e.out, json.out, where);
      expect_lint_claims(s, 1, client, served, false, where);
      if (!served.log_line.empty()) continue;
      EXPECT_NE(e.out.find("\nlog line: none: the access log " + s.dir() + "/" + log_file +
                           " cannot be written ("),
                std::string::npos)
          << where << "\n"
          << e.out;
      EXPECT_EQ(e.out.find("\nlog file: "), std::string::npos) << where << "\n" << e.out;
      EXPECT_NE(json.out.find("\"log_line\": null"), std::string::npos) << where << json.out;
      EXPECT_EQ(json.out.find("\"log_error\": null"), std::string::npos) << where << json.out;
    }
  }
}

// --as USER held against the program run as that user: as root, both
// take on nobody; otherwise both run as the tests' own user. Each case
// closes one file or folder of a site of two rules to the user.
struct closed_case {
  const char* name;
  const char* path;  // below the site, the accepted homes file when empty, none when null
  mode_t mode;
};

const std::vector<closed_case> closed_cases = {
    {"every file open to the user", nullptr, 0},
    {"the accepted homes file unreadable", "", 0},
    {"the start-up file's folder closed", "dormast/conf", 0},
    {"the users files' folder closed", "users", 0},
    {"one users file unreadable", "users/j", 0},
    {"the pages' folder closed", "pages", 0},
    {"the NOT OK page unreadable", "pages/no", 0},
    {"the log's folder closed to writing", "dormast/log", 0555},
    {"the log unwritable", "dormast/log/kavrel.log", 0444},
};

const std::vector<std::string> user_keys = {"k", "j"};
const std::vector<std::string> user_clients = {"pc7.x", "lab.x", "x", ""};
using answers = std::map<std::pair<std::string, std::string>, answer>;

// Holds what one --as message of the check (a line of its errors) claims
// of the requests against the program's answers.
void expect_as_claim(const site& s, const std::string& message, const answers& all,
                     const std::string& context) {
  std::string file = message.substr(0, message.find(": error: "));
  std::string effect = message.substr(message.find("): ") + 3);
  for (const auto& [request, a] : all) {
    std::string at = context + "\n" + message + "\nkey " + request.first + ", client '" +
                     request.second + "'\n" + a.reply.out;
    if (message.find(" the accepted homes file ") != std::string::npos) {
      EXPECT_EQ(effect,
                "every request that names a Home ends with \"Missing start-up file\" for '" + file +
                    "', never reaching the start-up file")
          << at;
      EXPECT_EQ(a.reply.out, error_reply(page::missing_start_up_file, file)) << at;
    } else if (message.find(" the start-up file ") != std::string::npos) {
      EXPECT_EQ(effect, "every request ends with \"Missing start-up file\"") << at;
      EXPECT_EQ(a.reply.out, error_reply(page::missing_start_up_file, file)) << at;
    } else if (message.find(" the access log ") != std::string::npos) {
      EXPECT_EQ(effect, "its requests are answered but never logged") << at;
      EXPECT_EQ(a.reply.status, 0) << at;
      EXPECT_EQ(a.log_line, "") << at;
      continue;
    } else {
      std::vector<std::string> files = files_of_rule(s, request.first);
      if (std::find(files.begin(), files.end(), file) == files.end()) continue;
      EXPECT_EQ(effect,
                "every request of a rule that names it ends with an error page, before any "
                "decision")
          << at;
      EXPECT_NE(a.reply.out.find("<H1>Missing "), std::string::npos) << at;
    }
    EXPECT_EQ(a.reply.status, 255) << at;
    EXPECT_EQ(a.log_line, "") << at;
  }
}

TEST(Agreement, AsTheWebServersUser) {
  const web_user& user = web_server_user();
  reachable_build_tree reachable;
  for (const closed_case& c : closed_cases) {
    site s({{start_up, "k @/users/k @/pages/ok @/pages/no\nj @/users/j @/pages/ok @/pages/no\n"},
            {"users/k", "pc7\n"},
            {"users/j", "lab\n"},
            {"pages/ok", "<p>OK</p>\n"},
            {"pages/no", "<p>NOT OK</p>\n"},
            {"dormast/log/.keep", ""}});
    ASSERT_EQ(chmod(s.dir().c_str(), 0755), 0);
    ASSERT_EQ(chown(s.path("dormast/log").c_str(), user.uid, user.gid), 0);
    accept_home(s.dir());
    std::optional<unreadable_stand_in> homes;
    if (c.path != nullptr && *c.path == '\0') homes.emplace(accepted_homes_file());
    std::string closed = c.path != nullptr && *c.path != '\0' ? s.path(c.path) : "";
    if (!closed.empty() && !s.exists(c.path)) s.write(c.path, "");
    if (!closed.empty()) {
      ASSERT_EQ(chmod(closed.c_str(), c.mode), 0);
    }
    std::string where = std::string(c.name) + ", as '" + user.name + "'";
    const std::vector<std::string> as = {"--home", s.dir(),  "--homes-file", accepted_homes_file(),
                                         "--as",   user.name};
    answers all;
    for (const std::string& key : user_keys) {
      for (const std::string& client : user_clients) {
        answer& a = all[{key, client}] = ask(s, key, client, true);
        std::vector<std::string> args = {"explain"};
        args.insert(args.end(), as.begin(), as.end());
        args.insert(args.end(), {"--", key, client});
        run_result e = run_program(check_program_path(), {.args = args, .cwd = s.dir()});
        std::string at = where + ", key " + key + ", client '" + client + "'\n" + e.out + e.err +
                         "-- the program sent --\n" + a.reply.out;
        expect_told(e.out, a, at);
        bool passes =
            e.out.find("--as '" + user.name + "': every file passes") != std::string::npos;
        EXPECT_EQ(e.status == 2, !passes || a.reply.status != 0) << at;
        args.insert(args.begin() + 1, "--json");
        expect_json_as_text(
            e.out, run_program(check_program_path(), {.args = args, .cwd = s.dir()}).out, at);
      }
    }
    // The check's messages as the user: each claim holds for every
    // request, a closed folder is named, and with none every file passes.
    run_result lint = run_program(check_program_path(), {.args = as, .cwd = s.dir()});
    std::string context = where + "\n" + lint.out + lint.err;
    std::size_t claims = 0;
    for (std::size_t from = 0, end; (end = lint.err.find('\n', from)) != std::string::npos;
         from = end + 1) {
      std::string message = lint.err.substr(from, end - from);
      if (message.find(": error: user '" + user.name + "' cannot ") == std::string::npos) continue;
      ++claims;
      expect_as_claim(s, message, all, context);
      std::string file = message.substr(0, message.find(": error: "));
      if (!closed.empty() && file.starts_with(closed + "/") && c.mode == 0) {
        EXPECT_NE(message.find("it cannot enter the folder '" + closed + "'"), std::string::npos)
            << context;
      }
    }
    bool passes = lint.out.find("--as '" + user.name + "': every file passes") != std::string::npos;
    EXPECT_EQ(passes, c.path == nullptr) << context;
    EXPECT_EQ(claims == 0, c.path == nullptr) << context;
    for (const auto& [request, a] : all) {
      if (passes) {
        EXPECT_NE(a.log_line, "") << context << request.first << request.second;
      }
    }
    if (!closed.empty()) chmod(closed.c_str(), 0755);
  }
}

const std::vector<std::string> line_patterns = {
    "10.1.2.", ".lab.example",     "10.9.", "pc7", "#", "zz", "lab.e", "la", "l", "ab", "a",
    "example", "x.lab.example.org"};
const std::vector<std::string> line_clients = {
    "10.1.2.5", "110.1.2.5", "pc7.lab.example", "lab", "10.9.9.9", "", "x", "example", "a"};

// Users files of one to three lines, each of one to four patterns
// between blanks of every kind, and rules of three keys over them (two
// often share one).
file_map site_of_many_patterns(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> blanks = {" ", "\t", "  ", " \t "};
  file_map files = {{"ok", "<p>OK</p>\n"}, {"no", "<p>NOT OK</p>\n"}, {"dormast/log/.keep", ""}};
  for (int u = 0; u < 3; ++u) {
    std::string users = pick(4) == 0 ? " " : "";
    for (std::size_t lines = 1 + pick(3); lines > 0; --lines) {
      for (std::size_t n = 1 + pick(4); n > 0; --n) {
        users += line_patterns[pick(line_patterns.size())] + (n > 1 ? blanks[pick(4)] : "");
      }
      users += pick(3) == 0 ? "\t\n\n" : "\n";
    }
    files["users/u" + std::to_string(u)] = users;
  }
  std::string rules;
  for (int k = 0; k < 3; ++k) {
    rules += "k" + std::to_string(k) + " @/users/u" + std::to_string(pick(3)) + " @/ok @/no\n";
  }
  files[start_up] = rules;
  return files;
}

// log --patterns over the program's log of random sites whose users files
// hold several patterns to a line, some shared by two rules: the credits,
// the candidates to remove and the JSON's figures.
TEST(Agreement, CreditsOfPatternsSharingLines) {
  lone_patterns lone;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    file_map files = site_of_many_patterns(seed);
    site s(files);
    accept_home(s.dir());
    std::mt19937 random(seed);
    for (const std::string key : {"k0", "k1", "k2", "k9"}) {
      for (const std::string& client : line_clients) {
        for (std::size_t times = 1 + random() % 2; times > 0; --times) ask(s, key, client);
      }
    }
    std::string where = "seed " + std::to_string(seed) + "\n" + read_file(s.path(start_up));
    for (const auto& [name, contents] : files) {
      if (name.starts_with("users/")) where += name + ":\n" + contents;
    }
    credits c;
    c.text = "patterns, as the files under '" + s.path(start_up) + "' grant now:\n";
    for (std::size_t k = 0; k < 3; ++k) {
      credit_rule(s, "k" + std::to_string(k), k + 1, lone, c);
      ASSERT_FALSE(HasFatalFailure()) << where;
    }
    const std::vector<std::string> args = {"log",   log_file,       "--patterns",         "--home",
                                           s.dir(), "--homes-file", accepted_homes_file()};
    run_result r = s.check(args);
    std::string shown = without_dates(r.out.substr(r.out.find("patterns, as the files")));
    EXPECT_EQ(shown.substr(0, shown.find("denied most often")), c.text + dead_patterns(c)) << where;
    EXPECT_EQ(r.status, 0) << where << r.err;
    std::vector<std::string> as_json = args;
    as_json.push_back("--json");
    run_result json = s.check(as_json);
    EXPECT_EQ(json_figures(json.out, "granted"), c.granted) << where << json.out;
    EXPECT_EQ(json_figures(json.out, "denied"), c.denied) << where << json.out;
  }
}

// The lint's claims of what a rule's requests get ("every request of rule
// N ends with ...", "rule N denies everyone", "every request rule N grants
// gets the reply header alone ...") held against the program's reply to
// requests of that rule, over random sites whose files have faults. Both
// run as the web server's user, so that a file made unreadable is so to
// both. A rule of which the lint claims nothing answers with its pages and
// logs each request.
struct faulty_site {
  std::unique_ptr<site> place;
  std::string faults;  // what each rule's files have, for the failure's text
};

// Three rules, each of its own users file (the pattern pc7) and pages,
// each file with a fault one time in three.
faulty_site site_with_faults(unsigned seed) {
  std::mt19937 random(seed);
  faulty_site made;
  std::string rules;
  file_map files = {{"dormast/log/.keep", ""}};
  // The last rule, one time in three, takes its NOT OK page from the one
  // before it.
  bool inherits = random() % 3 == 0;
  for (int k = 0; k < 3; ++k) {
    std::string n = std::to_string(k);
    rules += "k" + n + " @/users/u" + n + " @/pages/ok" + n +
             (k == 2 && inherits ? "" : " @/pages/no" + n) + "\n";
    files["users/u" + n] = "pc7\n";
    files["pages/ok" + n] = "<p>OK " + n + "</p>\n";
    files["pages/no" + n] = "<p>NOT OK " + n + "</p>\n";
  }
  files[start_up] = rules;
  if (inherits) files.erase("pages/no2");
  made.place = std::make_unique<site>(files);
  const site& s = *made.place;
  check(chmod(s.dir().c_str(), 0755) == 0 &&
            chown(s.path("dormast/log").c_str(), web_server_user().uid, web_server_user().gid) == 0,
        "open the site to the web server's user");
  for (int k = 0; k < 3; ++k) {
    std::string n = std::to_string(k);
    for (const std::string& file : {"users/u" + n, "pages/ok" + n, "pages/no" + n}) {
      if (k == 2 && inherits && file.starts_with("pages/no")) continue;
      std::string fault = random() % 3 == 0 ? file_faults[random() % file_faults.size()] : "";
      give_fault(s.path(file), fault);
      if (!fault.empty()) made.faults += file + " " + fault + "\n";
    }
  }
  return made;
}

TEST(Agreement, LintClaimsHoldForTheRulesRequests) {
  reachable_build_tree reachable;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    faulty_site made = site_with_faults(seed);
    const site& s = *made.place;
    accept_home(s.dir());
    run_result lint = run_as_web_user(
        check_program_path(),
        {.args = {"--home", s.dir(), "--homes-file", accepted_homes_file()}, .cwd = s.dir()});
    std::string where = "seed " + std::to_string(seed) + "\n" + made.faults + lint.err;
    std::map<std::size_t, std::vector<std::string>> claimed;
    for (std::size_t from = 0, end; (end = lint.err.find('\n', from)) != std::string::npos;
         from = end + 1) {
      rule_claim c = claim_of(lint.err.substr(from, end - from));
      if (c.rule != 0) claimed[c.rule].push_back(c.effect);
    }
    if (!claimed.empty()) {
      EXPECT_EQ(lint.status, 2) << where;
    }
    // A rule of three fields takes the NOT OK page the lint names.
    std::string inherited;
    const std::string from = "it takes its NOT OK page from rule 2 ('";
    if (std::size_t at = lint.err.find(from); at != std::string::npos) {
      inherited = lint.err.substr(at + from.size(),
                                  lint.err.find('\'', at + from.size()) - at - from.size());
    }
    for (std::size_t rule = 1; rule <= 3; ++rule) {
      // One page ends the lookup; reading faults may add claims of their own.
      EXPECT_LE(
          std::count_if(claimed[rule].begin(), claimed[rule].end(),
                        [](const std::string& e) { return e.starts_with("every request of"); }),
          1)
          << where;
      for (const std::string client : {"pc7.x", "x", ""}) {
        answer a = ask(s, "k" + std::to_string(rule - 1), client, true);
        std::string at = where + "rule " + std::to_string(rule) + ", client '" + client + "'\n" +
                         a.reply.out + a.log_line;
        for (const std::string& effect : claimed[rule]) expect_claim_holds(effect, a, at);
        if (claimed[rule].empty()) {
          std::vector<std::string> files = files_of_rule(s, "k" + std::to_string(rule - 1));
          if (files.size() == 2) files.push_back(inherited);
          bool granted = a.log_line.ends_with("Granted\"");
          EXPECT_EQ(a.reply.out, header() + read_file(files[granted ? 1 : 2])) << at;
          EXPECT_EQ(a.reply.status, 0) << at;
          EXPECT_NE(a.log_line, "") << at;
        }
      }
    }
    run_result json = run_as_web_user(
        check_program_path(),
        {.args = {"--home", s.dir(), "--homes-file", accepted_homes_file(), "--json"},
         .cwd = s.dir()});
    expect_json_messages(lint.err, json.out, where);
  }
}

}  // namespace
}  // namespace kavrel_test
