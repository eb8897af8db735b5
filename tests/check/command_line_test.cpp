// kavrel-check's command line, its help, and the JSON of the default
// command.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "documented_codes.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// The help names every command, option and warning code.
TEST(CheckCommandLine, Help) {
  // Each text is sought on its own as a plain substring, so the help may reorder or reword what
  // surrounds it. The "(default:" entry is stricter: it spans a line break and the indentation
  // after it, so it also fixes how the built-in homes file is laid out.
  const std::vector<std::string> named = {
      "explain KEY CLIENT", "log [FILE...]",
      "replay [LOG...]",    "--home DIR",
      "--homes-file FILE",  "(default:\n                     " + built_in_homes_file() + ")",
      "--as USER",          "--html PAGE",
      "--since DATE",       "-Wno-CODE",
      "--allow CODE",       "--json",
      "--version",          "--help",
      "comment-token",      "no-rules",
      "repeated-key",       "no-patterns",
      "empty-pattern",      "short-pattern",
      "numeric-prefix",     "repeated-pattern",
      "contained-pattern",  "upper-case",
      "ipv6-form",          "ipv4-mapped",
      "loopback-client",    "relative-home",
      "comment-home",       "repeated-home",
      "missing-home",       "log-format",
      "exit status:",       "--patterns"};
  run_result help = run_program(check_program_path(), {.args = {"--help"}});
  for (const std::string& text : named) EXPECT_NE(help.out.find(text), std::string::npos) << text;
  // A request for help wins over an incomplete command: explain without its KEY and CLIENT ends
  // with status 2, yet with -h it prints the same text as a bare --help, with status 0. Comparing
  // with the first run carries the word checks above over to these forms.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"explain", "-h"}, {"log", "--help"}}) {
    run_result r = run_program(check_program_path(), {.args = args});
    EXPECT_EQ(r.out, help.out) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_EQ(r.status, 0) << args[0];
  }
}

// The manual page's synopsis as the lines it shows: each macro line a
// word, the words of an alternating macro joined, "\-" a dash.
std::vector<std::string> manual_synopsis() {
  std::string_view page = manual_page;
  // 13 is the length of ".SH SYNOPSIS" and its line break, so from stands at the first line below
  // the heading. The page must hold the heading in exactly this spelling.
  std::size_t from = page.find(".SH SYNOPSIS\n") + 13;
  // The search for the next heading starts below this one, so it cannot find the synopsis heading
  // again. substr takes a length, hence the subtraction of from.
  std::istringstream lines(std::string(page.substr(from, page.find(".SH ", from) - from)));
  // One empty line stands ready before the first macro, because words are added to shown.back().
  std::vector<std::string> shown{""};
  for (std::string line; std::getline(lines, line);) {
    if (line == ".br") {
      shown.emplace_back();
      continue;
    }
    // The macro keeps its dot, as in .B or .BR. A line of the section other than .br needs a
    // macro, a space and words: without a space the macro is the whole line, and the substr below
    // throws std::out_of_range.
    std::string macro = line.substr(0, line.find(' '));
    std::string words = line.substr(macro.size() + 1), text;
    // The length tells the macros apart: .BR has three characters and joins its words, .B has two
    // and keeps the spaces between them.
    bool alternating = macro.size() == 3, quoted = false;
    for (char c : words) {
      // Quotes are dropped, but they protect the spaces inside them. After .BR the words a " b" c
      // become "a bc": the unquoted spaces go, the quoted one stays.
      if (c == '"') {
        quoted = !quoted;
      } else if (c != ' ' || quoted || !alternating) {
        text += c;
      }
    }
    // Erasing one character at the match takes the backslash and leaves the dash, so "\-\-home"
    // becomes "--home" in two passes.
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    shown.back() += (shown.back().empty() ? "" : " ") + text;
  }
  // Joining can put two spaces side by side. Each pass removes one, so a run of three needs two
  // passes to become a single space.
  for (std::string& line : shown) {
    for (std::size_t at; (at = line.find("  ")) != std::string::npos;) line.erase(at, 1);
  }
  return shown;
}

// --help's usage is the synopsis of the manual page, line for line.
TEST(CheckCommandLine, HelpUsageIsTheSynopsis) {
  run_result help = run_program(check_program_path(), {.args = {"--help"}});
  std::istringstream lines(help.out);
  std::vector<std::string> usage;
  // The usage ends at the first empty line of the help; an option list placed above that line
  // would be compared with the synopsis too.
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    // Whatever stands before the program's name, such as a label or indentation, is cut off. Each
    // usage line must therefore name the program, or substr throws.
    usage.push_back(line.substr(line.find("kavrel-check")));
  }
  EXPECT_EQ(usage, manual_synopsis());
}

TEST(CheckCommandLine, Version) {
  run_result r = run_program(check_program_path(), {.args = {"--version"}});
  // The whole output is compared, so this text has to change together with the program's version.
  EXPECT_EQ(r.out, "kavrel-check 0.1-ab\n");
  EXPECT_EQ(r.status, 0);
}

TEST(CheckCommandLine, WrongCommandLines) {
  // A --since value can fail in two ways, each with its own message: the wrong form, such as a
  // trailing Z or a space for the T, or the right form with numbers no calendar has, such as
  // February 29 in 2026, which is not a leap year.
  const std::string since_form =
      "--since takes a local date as YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM-DDTHH:MM or "
      "YYYY-MM-DDTHH:MM:SS, without a zone, such as 2026-12-21 or 2026-12-21T08:30:00; not ";
  const std::string since_exists =
      "--since needs a date that exists, such as 2026-12-21 or 2026-12-21T08:30:00; not ";
  // Each case pairs the arguments with the bare error; the program's name and the hint to --help
  // are added at the comparison below.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-v"}, "unknown option '-v'"},
      {{"--home"}, "option --home needs a value"},
      {{"log", "--homes-file"}, "option --homes-file needs a value"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"explain"}, "explain needs a KEY and a CLIENT"},
      {{"explain", "alpha"}, "explain needs a KEY and a CLIENT"},
      {{"explain", "alpha", "host", "more"},
       "explain takes a KEY and a CLIENT, and got 3 words: 'alpha' 'host' 'more'"},
      {{"replay", "--patterns"}, "--patterns is an option of log"},
      {{"explain", "-x", "host"}, "unknown option '-x'"},
      {{"-Wno-bogus"}, "unknown warning code 'bogus'"},
      {{"--allow", "error"}, "unknown warning code 'error'"},
      {{"replay", "--html", "p.html"}, "--html is an option of log"},
      {{"replay", "--since", "yesterday"}, since_form + "'yesterday'"},
      {{"replay", "--since", "2026-12-21T08:30:00Z"}, since_form + "'2026-12-21T08:30:00Z'"},
      {{"replay", "--since", "2026-12-21 08:30"}, since_form + "'2026-12-21 08:30'"},
      {{"replay", "--since", "2026-13-45"}, since_exists + "'2026-13-45'"},
      {{"replay", "--since", "2026-02-29"}, since_exists + "'2026-02-29'"},
      {{"replay", "--since", "2026-12-21T25:99"}, since_exists + "'2026-12-21T25:99'"},
      {{"replay", "--since", "9999-99-99T99:99:99"}, since_exists + "'9999-99-99T99:99:99'"},
      {{"explain", "--", "-x", "127.0.0.1", "--home", "/srv/shop"},
       "explain takes a KEY and a CLIENT, and got 4 words: '-x' '127.0.0.1' '--home' "
       "'/srv/shop' (after '--' every word is a KEY or a CLIENT; put options before it)"},
      {{"replay", "--map", "/srv/shop"}, "--map needs LIVE=CANDIDATE, two folders"},
      {{"replay", "--map", "=/srv/shop-next"}, "--map needs LIVE=CANDIDATE, two folders"},
      {{"--since=2026-12-21"}, "--since is an option of replay"},
      {{"explain", "k", "c", "--html", "p.html"}, "--html is an option of log"},
      {{"log", "--as", "www-data"}, "--as is an option of the check, explain and replay"},
      {{"--confinement", "--json"},
       "--confinement is given alone, without a command or other options"},
      {{"log", "--confinement"},
       "--confinement is given alone, without a command or other options"},
  };
  for (const auto& [args, error] : cases) {
    run_result r = run_program(check_program_path(), {.args = args});
    EXPECT_EQ(r.out, "") << error;
    // The whole of stderr is compared, so a wrong command line gets one error and its hint, and no
    // second complaint.
    EXPECT_EQ(r.err, "kavrel-check: " + error + "\nTry 'kavrel-check --help'.\n");
    EXPECT_EQ(r.status, 2) << error;
  }
}

TEST(CheckCommandLine, OptionsGoAnywhere) {
  site s({{"homes", "@\n"},
          {start_up, "-x users ok.html no.html\n"},
          {"users", ".lab.example\n"},
          {"ok.html", "ok\n"},
          {"no.html", "no\n"}});
  // After "--" a key may begin with '-'; options may stand before the command.
  run_result r = s.check({"--homes-file", "@/homes", "explain", "--home", "@", "--", "-x", "lab"});
  // Status 0 means granted: the client 'lab' is part of the pattern '.lab.example' in the users
  // file of key '-x'.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("rule: 1, key '-x'"), std::string::npos) << r.out;
  // An empty --home names no home, as an empty Home field does.
  r = s.check({"--homes-file", "@/homes", "--home", "", "explain", "k", "c"});
  // Only the first two lines are compared, because the start-up file at the fixed location lies
  // outside the site and the rest of the report depends on it.
  EXPECT_TRUE(r.out.starts_with("home: none\nstart-up file: /dormast/conf/kavrel.ini\n")) << r.out;
}

TEST(CheckCommandLine, BuiltInHomesFile) {
  run_result r = run_program(check_program_path(), {.args = {"--json"}});
  EXPECT_NE(r.out.find("  \"accepted_homes_file\": \"" + built_in_homes_file() + "\",\n"),
            std::string::npos)
      << r.out;
}

TEST(CheckCommandLine, JsonOfTheDefaultCommand) {
  site s({{"homes", "@\n"},
          {start_up, "alpha users/alpha ok.html ; no.html\nbeta users/alpha ok.html no.html\n"},
          {"users/alpha", "pc7.lab.example\n"},
          {"ok.html", "ok\n"},
          {"no.html", "no\n"}});
  // Relative paths, as the site is the working folder here.
  run_result r = s.check(home_args({"--json", "-Wno-relative-path"}));
  // The raw string needs its own delimiter, json, because the last message ends in a parenthesis
  // followed by a quote, which would close a plain R"( string. The comparison is exact, so the
  // order of members and messages counts, and "errors" and "warnings" must equal the number of
  // messages of each severity.
  EXPECT_EQ(r.out, s.placed(R"json({
  "command": "check",
  "accepted_homes_file": "@/homes",
  "home": "@",
  "home_accepted": true,
  "start_up_file": "@/dormast/conf/kavrel.ini",
  "readable": true,
  "rules": [
    {
      "number": 1,
      "line": 1,
      "key": "alpha",
      "users_file": "users/alpha",
      "ok_page": "ok.html",
      "not_ok_page": ";",
      "fields": 4,
      "inherited_from": null,
      "used": true,
      "patterns": 1
    },
    {
      "number": 2,
      "line": 1,
      "key": "no.html",
      "users_file": "beta",
      "ok_page": "users/alpha",
      "not_ok_page": "ok.html",
      "fields": 4,
      "inherited_from": null,
      "used": true,
      "patterns": null
    },
    {
      "number": 3,
      "line": 2,
      "key": "no.html",
      "users_file": "beta",
      "ok_page": "users/alpha",
      "not_ok_page": "ok.html",
      "fields": 1,
      "inherited_from": 2,
      "used": false,
      "patterns": null
    }
  ],
  "as_user_passed": null,
  "messages": [
    {
      "file": "@/dormast/conf/kavrel.ini",
      "line": 1,
      "severity": "warning",
      "code": "comment-token",
      "text": "'; no.html' looks like a comment, but the start-up file has no comments: its 2 tokens are read as the NOT OK page of rule 1 to the key of rule 2, and every later token moves 2 fields on"
    },
    {
      "file": "@/dormast/conf/kavrel.ini",
      "line": 1,
      "severity": "error",
      "code": null,
      "text": "cannot open the NOT OK page ';' of rule 1 (key 'alpha') (No such file or directory): every request of rule 1 ends with \"Missing NOT OK file\", granted and denied alike"
    },
    {
      "file": "@/dormast/conf/kavrel.ini",
      "line": 2,
      "severity": "error",
      "code": null,
      "text": "cannot open the users file 'beta' of rule 2 (key 'no.html') (No such file or directory): every request of rule 2 ends with \"Missing users file\""
    },
    {
      "file": "@/dormast/conf/kavrel.ini",
      "line": 2,
      "severity": "warning",
      "code": "repeated-key",
      "text": "key 'no.html' repeats the key of rule 2 (line 1): this rule is never used"
    },
    {
      "file": "@/dormast/conf/kavrel.ini",
      "line": 2,
      "severity": "error",
      "code": null,
      "text": "the last rule, key 'no.html', has 1 of 4 fields: it takes its users file, OK page and NOT OK page from rule 2 ('beta', 'users/alpha' and 'ok.html')"
    }
  ],
  "errors": 3,
  "warnings": 2,
  "status": 2
}
)json"));
  // With --json the findings go into the JSON alone, and the exit status equals its "status"
  // member.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace kavrel_test
