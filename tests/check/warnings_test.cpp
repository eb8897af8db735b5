// Each warning code of kavrel-check, with a site that raises it and the
// line it is told in: one row a code, every code a row. The golden runs
// of the other tests hold the listing's layout around such lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/landlock.hpp"
#include "check/common/warning_codes.hpp"
#include "documented_codes.hpp"
#include "driver/confinement.hpp"
#include "harness/as_user.hpp"
#include "harness/lint_claims.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// A row is data for EachCodeIsToldInItsLine: `files` becomes a site, `args` go to kavrel-check as
// they stand, and `code` is written bare, since the test builds both the mark "[code]" and the
// option "-Wno-code" from it.
struct warning_row {
  const char* code;
  file_map files;  // '@' the site's directory; "homes" is "@\n" unless given
  std::vector<std::string> args;
  // It has to hold the whole line with its closing mark but without the line feed. The test
  // compares it with the complete list of lines so marked, so a site that tells the code twice
  // fails as surely as one that never does.
  std::string line;  // one line of standard error, '@' placed
};

// A rule "alpha" whose users file holds `patterns`, and no folder for
// the log.
file_map unlogged_site(const std::string& patterns) {
  // The rule's paths start with '@', so they are absolute once placed and do not raise
  // relative-path. With no file below dormast/log that folder is never made, which is what the
  // unwritable-log row and the log rows further down start from.
  return {{start_up, "alpha @/users @/ok.html @/no.html\n"},
          {"users", patterns},
          {"ok.html", "<p>granted</p>\n"},
          {"no.html", "<p>denied</p>\n"}};
}

// The site of unlogged_site with the folder of its log.
file_map users_site(const std::string& patterns) {
  file_map files = unlogged_site(patterns);
  // A file_map can name files but no bare folder, so an empty file stands in to bring the folder
  // into being. Without it these sites would tell unwritable-log besides the code their row is
  // about.
  files["dormast/log/.keep"] = "";
  return files;
}

// A site of the one rule of users_site, with the homes file given.
file_map homes_site(const std::string& homes) {
  file_map files = users_site(".lab.example\n");
  files["homes"] = homes;
  return files;
}

const std::string rule_line = "alpha @/users @/ok.html @/no.html\n";
const std::string log_args = "@/" + log_file;

// The table is built at the first call, when the strings of this file that it uses are already
// set, and both tests that read it share the one copy. It is const, so a test that needs a changed
// site copies the row's files first.
const std::vector<warning_row>& rows() {
  static const std::vector<warning_row> table = {
      {"comment-token", users_site("# lab hosts\n.lab.example\n"), home_args(),
       "@/users:1: warning: '# lab hosts' looks like a comment, but users files have no "
       "comments: its 3 tokens are host patterns [comment-token]"},
      {"no-rules",
       {{start_up, "\n"}},
       home_args(),
       "@/dormast/conf/kavrel.ini: warning: the start-up file holds no rule: every request ends "
       "with \"Missing key\" [no-rules]"},
      {"repeated-key",
       [] {
         file_map f = users_site(".lab.example\n");
         f[start_up] = rule_line + rule_line;
         return f;
       }(),
       home_args(),
       "@/dormast/conf/kavrel.ini:2: warning: key 'alpha' repeats the key of rule 1 (line 1): "
       "this rule is never used [repeated-key]"},
      {"no-patterns", users_site(""), home_args(),
       "@/users: warning: the users file holds no pattern: it denies everyone [no-patterns]"},
      {"empty-pattern", users_site(std::string(".lab.example\n") + '\0' + "x\n"), home_args(),
       "@/users:2: warning: a pattern begins with a zero byte: its text ends there, so it is "
       "empty and grants nobody [empty-pattern]"},
      {"short-pattern", users_site("ab\n"), home_args(),
       "@/users:1: warning: pattern 'ab' has only 2 characters: it grants every client whose "
       "name or address holds it [short-pattern]"},
      {"numeric-prefix", users_site("10.1.\n"), home_args(),
       "@/users:1: warning: numeric pattern '10.1.' also matches inside longer numbers: it "
       "grants 110.1.2.5 and more [numeric-prefix]"},
      {"repeated-pattern", users_site(".lab.example\n.lab.example\n"), home_args(),
       "@/users:2: warning: pattern '.lab.example' repeats the pattern of line 1 "
       "[repeated-pattern]"},
      {"contained-pattern", users_site("pc7.lab.example\n.lab.example\n"), home_args(),
       "@/users:2: warning: pattern '.lab.example' is contained in pattern 'pc7.lab.example' "
       "(line 1): every client that holds 'pc7.lab.example' holds '.lab.example' too and is "
       "granted by it, so 'pc7.lab.example' adds only clients whose whole name or address lies "
       "inside it; drop 'pc7.lab.example', or drop '.lab.example' if it grants more than meant "
       "[contained-pattern]"},
      {"upper-case", users_site("PC7.Lab.Example\n"), home_args(),
       "@/users:1: warning: pattern 'PC7.Lab.Example' has upper-case letters: matching is byte "
       "for byte, and servers give looked-up host names in lower case, so it may never match: "
       "write 'pc7.lab.example' [upper-case]"},
      {"ipv6-form", users_site("2001:DB8::\n"), home_args(),
       "@/users:1: warning: IPv6 pattern '2001:DB8::' is not in the text form servers give "
       "(lower case, no leading zeros, the longest zero run as '::'), so it never matches: "
       "write '2001:db8::' [ipv6-form]"},
      {"ipv4-mapped", users_site("192.0.2.\n"), home_args(),
       "@/users:1: note: lighttpd and nginx on a dual-stack socket give an IPv4 client as "
       "'::ffff:10.1.2.3' (Apache gives '10.1.2.3'); IPv4 "
       "patterns such as '192.0.2.' still match it, since a pattern need only be contained "
       "[ipv4-mapped]"},
      {"loopback-client", users_site("fe80::1\n"), home_args(),
       "@/users:1: warning: pattern 'fe80::1' holds '::1', the client a reverse proxy on the "
       "same host is seen as: behind such a proxy it grants every visitor; there, have the "
       "server take the visitor's address from the proxy (Apache mod_remoteip, nginx real_ip, "
       "lighttpd mod_extforward) [loopback-client]"},
      {"relative-home", homes_site("@\nsites/shop\n"), home_args(),
       "@/homes:2: warning: accepted home 'sites/shop' is relative: its start-up file is looked "
       "for from the folder the web server starts the request program in [relative-home]"},
      {"comment-home", homes_site("@\n# old\n"), home_args(),
       "@/homes:2: warning: '# old' looks like a comment, but the accepted homes file has no "
       "comments: its 2 tokens are accepted homes [comment-home]"},
      {"repeated-home", homes_site("@\n@\n"), home_args(),
       "@/homes:2: warning: accepted home '@' repeats the entry of line 1 [repeated-home]"},
      {"missing-home", homes_site("@\n@/gone\n"), home_args(),
       "@/homes:2: warning: accepted home '@/gone' is not an existing folder (No such file or "
       "directory) [missing-home]"},
      {"log-format",
       {{log_file, "not a line\n"}},
       {"log", log_args},
       "@/dormast/log/kavrel.log:1: warning: not a line of the access log: it does not end with "
       "\"Access Granted\" or \"Access Denied\" [log-format]"},
      {"outside-candidate",
       [] {
         file_map f = users_site(".lab.example\n");
         // The accepted home is a folder other than the site's, while --home still names the site.
         // The users file of the rule lies neither below '@' nor below that accepted home.
         f["homes"] = "/nowhere/live\n";
         f[start_up] = "alpha /nowhere/hosts @/ok.html @/no.html\n";
         return f;
       }(),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: warning: the users file '/nowhere/hosts' of rule 1 lies "
       "outside '@': kavrel-check reads that file itself, not a copy of it [outside-candidate]"},
      {"unselectable-rule",
       [] {
         file_map f = users_site(".lab.example\n");
         f[start_up] = rule_line + '\0' + "x @/users @/ok.html @/no.html\n";
         return f;
       }(),
       home_args(),
       "@/dormast/conf/kavrel.ini:2: warning: the key of rule 2 begins with a zero byte: its "
       "text ends there, so it is empty, and no request can select this rule (a form without a "
       "key ends with \"Empty or missing key\") [unselectable-rule]"},
      {"relative-path",
       [] {
         file_map f = users_site(".lab.example\n");
         // One path of the three is relative, so the code is told once. The page can still be
         // read, because kavrel-check runs with the site as its working directory.
         f[start_up] = "alpha @/users ok.html @/no.html\n";
         return f;
       }(),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: warning: the OK page 'ok.html' of rule 1 (key 'alpha') is a "
       "relative path: the request program opens it from the folder the web server starts it "
       "in, not from the home (lighttpd, Apache httpd and fcgiwrap start it in the program's own "
       "folder, such as /usr/lib/cgi-bin), and kavrel-check read it from its own working folder "
       "[relative-path]"},
      {"unwritable-log", unlogged_site(".lab.example\n"), home_args(),
       "@/dormast/log/kavrel.log: warning: the access log cannot be written (No such file or "
       "directory: there is no folder '@/dormast/log'): the request program answers every "
       "request as usual, but logs none [unwritable-log]"},
  };
  return table;
}

// The lines of standard error that end with the code's mark.
std::vector<std::string> lines_of(const std::string& err, const std::string& code) {
  std::vector<std::string> lines;
  // `end` gets its value in the condition, before the body reads it. Text behind the last line
  // feed is not taken as a line: "a [x]\nb" yields "a [x]" alone.
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = err.substr(at, end - at);
    // The brackets are part of the comparison, so a code that is the tail of a longer one does not
    // match it, and a mark in the middle of a line does not count.
    if (line.ends_with("[" + code + "]")) lines.push_back(line);
  }
  return lines;
}

// Every row runs twice on the same site: once as given, to find its line, and once with the code
// silenced, to see that this line and no more has gone.
TEST(Warnings, EachCodeIsToldInItsLine) {
  for (const warning_row& row : rows()) {
    file_map files = row.files;
    // home_args() names @/homes as the accepted homes file, so the site needs one that accepts its
    // own directory. Rows about homes, and the one for outside-candidate, bring their own.
    if (files.count("homes") == 0) files["homes"] = "@\n";
    site s(files);
    run_result r = s.check(row.args);
    EXPECT_EQ(lines_of(r.err, row.code), std::vector<std::string>{s.placed(row.line)})
        << row.code << "\n"
        << r.err;
    // Silenced, the code's line goes, and nothing else does.
    std::vector<std::string> silenced = row.args;
    silenced.push_back(std::string("-Wno-") + row.code);
    run_result quiet = s.check(silenced);
    EXPECT_EQ(lines_of(quiet.err, row.code), std::vector<std::string>{}) << row.code;
    // The 1 is the line feed behind the line. If the first run wrote 250 bytes and the line has
    // 99, the silenced run must write 150. Sizes are compared, not texts, so this relies on the
    // two runs writing their other lines alike.
    EXPECT_EQ(quiet.err.size(), r.err.size() - s.placed(row.line).size() - 1) << row.code;
  }
}

// Each way the access log keeps no line, and the logs that do keep
// theirs: the lines of standard error that speak of the log.
struct log_row {
  const char* name;
  // It must return void, because ASSERT_EQ is used inside. A failed assertion there leaves this
  // function alone: the loop goes on and runs kavrel-check for the row anyway.
  std::function<void(const site&)> make;  // makes the log (or not) in a site without one
  std::vector<std::string> more_args;
  // An empty list is an expectation too: no line may speak of the log.
  std::vector<std::string> lines;  // '@' placed
};

void make_link(const site& s, const std::string& target) {
  // symlink() makes no folders, so the log's folder has to exist first. The target need not exist,
  // which is what the rows with dangling links use.
  s.write("dormast/log/.keep", "");
  ASSERT_EQ(symlink(s.placed(target).c_str(), s.path(log_file).c_str()), 0) << target;
}

const std::string no_line = ": the request program answers every request as usual, but logs none";

// Lines are picked by their words and not by a code, since some rows expect errors, such as the
// FIFO's, which carry no mark for lines_of() to find. The spaces on both sides are part of the
// search, so an expected line must hold the phrase in mid-sentence.
std::vector<std::string> log_lines_of(const std::string& err) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = err.substr(at, end - at);
    if (line.find(" the access log ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Each row gets a fresh site, changes it with `make`, and is checked twice: the lines of standard
// error must equal the row's, then the JSON document must hold the same texts.
TEST(Warnings, ALogThatKeepsNoLine) {
  const web_user& user = web_server_user();
  const std::vector<log_row> rows = {
      {"no folder for the log",
       [](const site&) {},
       {},
       {"@/dormast/log/kavrel.log: warning: the access log cannot be written (No such file or "
        "directory: there is no folder '@/dormast/log')" +
        no_line + " [unwritable-log]"}},
      {"the log a folder",
       [](const site& s) { s.write("dormast/log/kavrel.log/.keep", ""); },
       {},
       {"@/dormast/log/kavrel.log: warning: the access log cannot be written (Is a directory)" +
        no_line + " [unwritable-log]"}},
      {"a link to a file in a folder that does not exist",
       [](const site& s) { make_link(s, "@/gone/kavrel.log"); },
       {},
       {"@/dormast/log/kavrel.log: warning: the access log cannot be written (No such file or "
        "directory: it is a link to '@/gone/kavrel.log', and there is no folder '@/gone')" +
        no_line + " [unwritable-log]"}},
      {"a link to a device",
       [](const site& s) { make_link(s, "/dev/null"); },
       {},
       {"@/dormast/log/kavrel.log: warning: the access log is a character device, not a regular "
        "file: the request program writes each request's line to the device, and no file keeps "
        "it [unwritable-log]"}},
      {"a FIFO",
       [](const site& s) {
         s.write("dormast/log/.keep", "");
         // mkfifo() makes no parent folders either, hence the file written before it.
         ASSERT_EQ(mkfifo(s.path(log_file).c_str(), 0600), 0);
       },
       {},
       {"@/dormast/log/kavrel.log: error: the access log is a FIFO, not a regular file: the "
        "request program's open of it waits for a reader, so every request that reaches a "
        "decision hangs before its log line and its page until a process reads the FIFO, or "
        "until the request program ends itself after 120 seconds on the clock, with no reply"}},
      {"the web server's user cannot write in the log's folder",
       [](const site& s) {
         s.write("dormast/log/.keep", "");
         // The other user must be able to pass through the site's directory. Otherwise the refusal
         // would come from there and not from the log's folder.
         ASSERT_EQ(chmod(s.dir().c_str(), 0755), 0);
         // Mode 0555 lets the user enter and list the folder but create nothing in it, and there
         // is no log yet, so opening one fails with "Permission denied".
         ASSERT_EQ(chmod(s.path("dormast/log").c_str(), 0555), 0);
       },
       {"--as", user.name},
       {"@/dormast/log/kavrel.log: error: user '" + user.name +
        "' cannot write the access log (Permission denied): its requests are answered but "
        "never logged"}},
      {"no log yet, in a folder that takes it",
       [](const site& s) { s.write("dormast/log/.keep", ""); },
       {},
       {}},
      {"a link to a log",
       [](const site& s) {
         s.write("logs/kavrel.log", "");
         // The target is written first, so the link leads to an existing regular file, and nothing
         // is to be told.
         make_link(s, "@/logs/kavrel.log");
       },
       {},
       {}},
      {"a link to no log yet, in the log's folder",
       [](const site& s) { make_link(s, "@/dormast/log/current.log"); },
       {},
       {}},
      // Where the request program confines itself, it creates files in
      // the log's folder alone.
      {"a link to no log yet, in another folder",
       [](const site& s) {
         // The target's folder exists but the log in it does not, unlike the row with '@/gone'.
         // What remains to decide the outcome is the confinement, so the expected lines are chosen
         // when the test runs: none if it is not built in or the kernel reports no Landlock.
         s.write("logs/.keep", "");
         make_link(s, "@/logs/kavrel.log");
       },
       {},
       !kavrel::confinement_built() || kavrel::landlock_abi() == 0
           ? std::vector<std::string>{}
           : std::vector<std::string>{"@/dormast/log/kavrel.log: warning: the access log cannot be "
                                      "written (Permission "
                                      "denied: it is a link to '@/logs/kavrel.log', which does not "
                                      "exist, outside the "
                                      "log's folder, where the request program's confinement lets "
                                      "it create no file)" +
                                      no_line + " [unwritable-log]"}},
      {"no request reaches a decision",
       [](const site& s) { s.write(start_up, "alpha @/none @/ok.html @/no.html\n"); },
       {},
       {}},
  };
  for (const log_row& row : rows) {
    site s(unlogged_site(".lab.example\n"));
    s.write("homes", s.dir() + "\n");
    // It runs after the common files are written, so a row may replace one of them, as the last
    // row does with the start-up file.
    row.make(s);
    run_result r = s.check(home_args(row.more_args));
    std::vector<std::string> expected;
    for (const std::string& line : row.lines) expected.push_back(s.placed(line));
    // Whole lists are compared, so the number and order of the lines count as well as their text.
    EXPECT_EQ(log_lines_of(r.err), expected) << row.name << "\n" << r.err;
    // The JSON document holds the same messages.
    std::vector<std::string> more = row.more_args;
    more.push_back("--json");
    std::vector<std::string> texts = json_texts(s.check(home_args(more)).out);
    for (const std::string& line : expected) {
      std::size_t at =
          line.find(line.find(": error: ") != std::string::npos ? ": error: " : ": warning: ");
      // `at` is the colon before the kind, so the search from at + 1 finds the colon behind it,
      // and 2 more skips ": ". From "FILE: warning: the access log ..." this leaves "the access
      // log ...".
      std::string text = line.substr(line.find(": ", at + 1) + 2);
      // An error has no mark, so rfind() gives npos and substr() keeps the whole text.
      text = text.substr(0, text.rfind(" [unwritable-log]"));
      EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << row.name << text;
    }
    // The row with mode 0555 would otherwise leave a folder whose entries an ordinary user cannot
    // delete when the site is removed. Where the folder was never made the call fails, and its
    // result is ignored on purpose.
    chmod(s.path("dormast/log").c_str(), 0755);
  }
}

// A multiset keeps duplicates, so comparing two of them checks that each code occurs equally often
// on both sides, in whatever order. A set would hide a code listed twice.
std::multiset<std::string> program_codes() {
  std::multiset<std::string> codes;
  for (const auto& w : kavrel::check::warning_codes) codes.insert(std::string(w.name));
  return codes;
}

// The text from `start` (included) to `end` (not), or to the end of the
// text; empty when `start` is not in it.
std::string_view section(std::string_view text, std::string_view start, std::string_view end) {
  std::size_t from = text.find(start);
  if (from == std::string_view::npos) return {};
  // The search starts behind `start` because the manual's heading itself begins with "\n.SH ", the
  // text that ends the section. Searching from `from` would find the heading again and give an
  // empty section.
  std::size_t to = text.find(end, from + start.size());
  return text.substr(from, to == std::string_view::npos ? to : to - from);
}

// The manual page's section WARNING CODES: each code is the tag of an
// entry, ".TP" then ".B CODE".
std::multiset<std::string> manual_codes() {
  std::string_view codes = section(manual_page, "\n.SH WARNING CODES\n", "\n.SH ");
  std::multiset<std::string> found;
  constexpr std::string_view tag = "\n.TP\n.B ";
  for (std::size_t at = codes.find(tag); at != std::string_view::npos; at = codes.find(tag, at)) {
    // `at` moves past the 8 characters of the tag to the code's first letter, and the next search
    // starts there. The line feed that ends the code is not skipped, since it may also be the
    // first character of the next tag.
    at += tag.size();
    found.insert(std::string(codes.substr(at, codes.find('\n', at) - at)));
  }
  return found;
}

// The README's paragraph that begins "Each warning has a code": each code
// in backquotes (the option -Wno-CODE aside).
std::multiset<std::string> readme_codes() {
  std::string_view paragraph = section(readme, "Each warning has a code", "\n\n");
  std::multiset<std::string> found;
  for (std::size_t at = paragraph.find('`'); at != std::string_view::npos;) {
    std::size_t end = paragraph.find('`', at + 1);
    if (end == std::string_view::npos) break;
    std::string_view quoted = paragraph.substr(at + 1, end - at - 1);
    if (!quoted.starts_with('-')) found.insert(std::string(quoted));
    // Searching on from behind the closing quote keeps the quotes in pairs. In "`no-rules`,
    // `-Wno-CODE`" the pieces are "no-rules", kept, and "-Wno-CODE", dropped for its '-'; the ", "
    // between them is never taken as quoted. Any other word in backquotes in this paragraph counts
    // as a code and fails the comparison.
    at = paragraph.find('`', end + 1);
  }
  return found;
}

// The table holds every code the program has, once.
TEST(Warnings, TheTableHoldsEveryCode) {
  std::multiset<std::string> in_rows;
  // A new code in the program fails here until it has a row, and a second row for a code fails
  // too.
  for (const warning_row& row : rows()) in_rows.insert(row.code);
  EXPECT_EQ(in_rows, program_codes());
}

// kavrel-check(1) and the README name every code the program has, once,
// and no other.
TEST(Warnings, TheManualAndTheReadmeListEveryCode) {
  // If the section's heading or the paragraph's opening words change, section() returns nothing,
  // the set found is empty and the comparison fails.
  EXPECT_EQ(manual_codes(), program_codes()) << "docs/kavrel-check.1, section WARNING CODES";
  EXPECT_EQ(readme_codes(), program_codes())
      << "README.md, the paragraph \"Each warning has a code\"";
}

}  // namespace
}  // namespace kavrel_test
