// kavrel-check without a command, run on fixture sites that hold the traps
// of the start-up file, the users files and the accepted homes file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// One row of a table-driven test: the files a fresh site gets, the arguments of the run, and the
// exact output and status expected. Rows are aggregates filled by position, so the order of the
// fields must stay as it is. A `@` in the expected texts stands for the site's folder, which
// differs from run to run.
struct check_case {
  const char* name;
  file_map files;
  std::vector<std::string> args;
  // Compared whole with standard output, which carries the listing and the counts line. The
  // findings are expected in `err`, so a message that moves from one stream to the other fails
  // both comparisons.
  std::string out;
  std::string err;
  // In these tables 0 goes with no error and no warning, 1 with warnings alone and 2 with at least
  // one error. Notes do not count: the clean site further down prints one and still ends with 0.
  int status;
};

// Runs one row on a site of its own, so no row sees files left by another. The checks are EXPECT,
// not ASSERT, and print the row's name: a wrong row reports its output, errors and status
// together, and the loop of the caller goes on to the next row.
void expect_case(const check_case& c) {
  site s(c.files);
  run_result r = s.check(c.args);
  // `placed` puts the site's folder into the expected text just before the comparison, since the
  // folder exists only once the site has been made. The rows can therefore be written before any
  // site exists.
  EXPECT_EQ(r.out, s.placed(c.out)) << c.name;
  EXPECT_EQ(r.err, s.placed(c.err)) << c.name;
  EXPECT_EQ(r.status, c.status) << c.name;
}

// The two reply pages that most rules here name. They exist so that a row about some other trap is
// not also charged with pages that cannot be opened.
const file_map pages = {{"ok.html", "<p>granted</p>\n"}, {"no.html", "<p>denied</p>\n"}};

// --home @ with the site's homes file. The sites of these tests name
// their files relative to the site, where kavrel-check runs, so the
// warning of relative paths (held by warnings_test) is silenced.
std::vector<std::string> lint_args(std::vector<std::string> more = {}) {
  more.push_back("-Wno-relative-path");
  return home_args(std::move(more));
}

// The files with the pages, the homes file "@" unless given, and the
// folder of the log, which the request program writes to.
file_map with_pages(file_map files) {
  // A range insert into a map leaves keys that are already there alone, so a test can bring its
  // own ok.html or no.html and keep it.
  files.insert(pages.begin(), pages.end());
  // The homes file is filled in only when the key is absent. A test that wants no homes file at
  // all must therefore erase the entry after this call, as AcceptedHomes does for its `missing`
  // site.
  if (files.count("homes") == 0) files["homes"] = "@\n";
  // A file map can name files but not empty folders, so a placeholder file brings the log folder
  // into being. `emplace` leaves an entry given by the caller as it is.
  files.emplace("dormast/log/.keep", "");
  return files;
}

// Holds the reading rule of the start-up file: it is a run of tokens split at white space and
// taken four at a time as key, users file, OK page and NOT OK page. Line ends mean nothing to the
// grouping, and neither does a comment sign, so what looks like one comment line can change the
// meaning of all that follows it.
TEST(CheckCommand, StartUpFileTraps) {
  // What matters is a comment's token count modulo 4. `# old rules` has 3, so the 7 tokens group
  // as 4 + 3: rule 1 is `#`, `old`, `rules`, `alpha`, and rule 2 starts at `users/alpha` and
  // borrows its fourth field, `alpha`, from rule 1. A comment of 4 tokens forms a rule by itself
  // and shifts nothing. `; no.html` has 2: of 9 tokens the last stands alone as rule 3, with three
  // fields borrowed from rule 2. A short first rule has nothing to borrow, so its fields stay
  // empty.
  const std::vector<check_case> cases = {
      {"clean",
       with_pages(
           {{start_up, "alpha users/alpha ok.html no.html\n"}, {"users/alpha", ".lab.example\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (1 pattern)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 0 errors, 0 warnings\n",
       "", 0},
      {"comment line shifts the grouping",
       with_pages({{start_up, "# old rules\nalpha users/alpha ok.html no.html\n"},
                   {"users/alpha", ".lab.example\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key '#'\n"
       "  users file:  old\n"
       "  OK page:     rules\n"
       "  NOT OK page: alpha\n"
       "@/dormast/conf/kavrel.ini:2: rule 2, key 'users/alpha'\n"
       "  users file:  ok.html (1 pattern)\n"
       "  OK page:     no.html\n"
       "  NOT OK page: alpha (from rule 1)\n"
       "@/dormast/conf/kavrel.ini: 2 rules, 3 errors, 1 warning\n",
       "@/dormast/conf/kavrel.ini:1: warning: '# old rules' looks like a comment, but the "
       "start-up file has no comments: its 3 tokens are read as the key, users file and OK page "
       "of rule 1, and every later token moves 3 fields on [comment-token]\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot open the users file 'old' of rule 1 (key '#') "
       "(No such file or directory): every request of rule 1 ends with \"Missing users file\"; "
       "besides, the OK page 'rules' cannot be opened and the NOT OK page 'alpha' cannot be "
       "opened\n"
       "@/dormast/conf/kavrel.ini:2: error: the last rule, key 'users/alpha', has 3 of 4 fields: "
       "it takes its NOT OK page from rule 1 ('alpha')\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the NOT OK page 'alpha' of rule 2 (key "
       "'users/alpha') (No such file or directory): every request of rule 2 ends with \"Missing "
       "NOT OK file\", granted and denied alike\n",
       2},
      {"comment of four tokens keeps later places",
       with_pages({{start_up, "alpha users/alpha ok.html no.html\n// was: beta users/beta\n"},
                   {"users/alpha", ".lab.example\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (1 pattern)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini:2: rule 2, key '//'\n"
       "  users file:  was:\n"
       "  OK page:     beta\n"
       "  NOT OK page: users/beta\n"
       "@/dormast/conf/kavrel.ini: 2 rules, 1 error, 1 warning\n",
       "@/dormast/conf/kavrel.ini:2: warning: '// was: beta users/beta' looks like a comment, but "
       "the start-up file has no comments: its 4 tokens are read as the key, users file, OK page "
       "and NOT OK page of rule 2; the tokens after it keep their places [comment-token]\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the users file 'was:' of rule 2 (key "
       "'//') (No such file or directory): every request of rule 2 ends with \"Missing users "
       "file\"; besides, the OK page 'beta' cannot be opened and the NOT OK page 'users/beta' "
       "cannot be opened\n",
       2},
      {"comment across two rules, then a repeated key",
       with_pages(
           {{start_up, "alpha users/alpha ok.html ; no.html\nbeta users/alpha ok.html no.html\n"},
            {"users/alpha", ".lab.example\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (1 pattern)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: ;\n"
       "@/dormast/conf/kavrel.ini:1: rule 2, key 'no.html'\n"
       "  users file:  beta\n"
       "  OK page:     users/alpha\n"
       "  NOT OK page: ok.html\n"
       "@/dormast/conf/kavrel.ini:2: rule 3, key 'no.html', never used (rule 2 has this key)\n"
       "  users file:  beta (from rule 2)\n"
       "  OK page:     users/alpha (from rule 2)\n"
       "  NOT OK page: ok.html (from rule 2)\n"
       "@/dormast/conf/kavrel.ini: 3 rules, 3 errors, 2 warnings\n",
       "@/dormast/conf/kavrel.ini:1: warning: '; no.html' looks like a comment, but the start-up "
       "file has no comments: its 2 tokens are read as the NOT OK page of rule 1 to the key of "
       "rule 2, and every later token moves 2 fields on [comment-token]\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot open the NOT OK page ';' of rule 1 (key "
       "'alpha') (No such file or directory): every request of rule 1 ends with \"Missing NOT OK "
       "file\", granted and denied alike\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the users file 'beta' of rule 2 (key "
       "'no.html') (No such file or directory): every request of rule 2 ends with \"Missing users "
       "file\"\n"
       "@/dormast/conf/kavrel.ini:2: warning: key 'no.html' repeats the key of rule 2 (line 1): "
       "this rule is never used [repeated-key]\n"
       "@/dormast/conf/kavrel.ini:2: error: the last rule, key 'no.html', has 1 of 4 fields: it "
       "takes its users file, OK page and NOT OK page from rule 2 ('beta', 'users/alpha' and "
       "'ok.html')\n",
       2},
      {"a lone key has empty paths", with_pages({{start_up, "alpha\n"}}), lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  (none)\n"
       "  OK page:     (none)\n"
       "  NOT OK page: (none)\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 1 error, 0 warnings\n",
       "@/dormast/conf/kavrel.ini:1: error: the last rule, key 'alpha', has 1 of 4 fields: its "
       "users file, OK page and NOT OK page are empty, so its requests end with \"Missing users "
       "file\"\n",
       2},
      {"two fields leave the pages empty",
       with_pages({{start_up, "alpha\n  users/alpha\n"}, {"users/alpha", ".lab.example\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (1 pattern)\n"
       "  OK page:     (none)\n"
       "  NOT OK page: (none)\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 1 error, 0 warnings\n",
       "@/dormast/conf/kavrel.ini:1: error: the last rule, key 'alpha', has 2 of 4 fields: its OK "
       "page and NOT OK page are empty, so its requests end with \"Missing OK file\"\n",
       2},
      {"files that cannot be opened or read",
       with_pages(
           {{start_up, "alpha users pages gone.html\n"}, {"users/x", "x\n"}, {"pages/x", "x\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users\n"
       "  OK page:     pages\n"
       "  NOT OK page: gone.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 1 error, 0 warnings\n",
       "@/dormast/conf/kavrel.ini:1: error: cannot open the NOT OK page 'gone.html' of rule 1 "
       "(key 'alpha') (No such file or directory): every request of rule 1 ends with \"Missing "
       "NOT OK file\", granted and denied alike\n",
       2},
      {"files that open but cannot be read",
       with_pages(
           {{start_up, "alpha users pages no.html\n"}, {"users/x", "x\n"}, {"pages/x", "x\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users\n"
       "  OK page:     pages\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 2 errors, 0 warnings\n",
       "@/dormast/conf/kavrel.ini:1: error: cannot read the users file 'users' of rule 1 (key "
       "'alpha') (Is a directory): rule 1 denies everyone\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot read the OK page 'pages' of rule 1 (key "
       "'alpha') (Is a directory): every request rule 1 grants gets the reply header alone, with "
       "status 255\n",
       2},
      {"no start-up file",
       {{"homes", "@\n"}},
       lint_args(),
       "@/dormast/conf/kavrel.ini: 0 rules, 1 error, 0 warnings\n",
       "@/dormast/conf/kavrel.ini: error: cannot open the start-up file (No such file or "
       "directory): every request ends with \"Missing start-up file\"\n",
       2},
      {"no home: the default location",
       {{"homes", "@\n"}},
       {"--homes-file", "@/homes"},
       "/dormast/conf/kavrel.ini: 0 rules, 1 error, 0 warnings\n",
       "/dormast/conf/kavrel.ini: error: cannot open the start-up file (No such file or "
       "directory): every request ends with \"Missing start-up file\"\n",
       2},
      {"a start-up file of separators",
       {{"homes", "@\n"}, {start_up, " \n\t\r\n\v\f"}},
       lint_args(),
       "@/dormast/conf/kavrel.ini: 0 rules, 0 errors, 1 warning\n",
       "@/dormast/conf/kavrel.ini: warning: the start-up file holds no rule: every request ends "
       "with \"Missing key\" [no-rules]\n",
       1},
  };
  // Two neighbouring rows differ only in the NOT OK page. When it is missing, every request ends
  // there, so the folders given as users file and OK page are not reported and the count is 1.
  // When it exists, both folders open but fail on reading, and the count is 2.
  for (const check_case& c : cases) expect_case(c);
}

// Checks both length limits from either side: a key of 68 bytes against a limit of 67, and a path
// of 256 bytes against a limit of 255. Over-long text is shown cut at its limit with `...` behind
// it, so output stays bounded whatever the file holds.
TEST(CheckCommand, OverlongKeysAndPaths) {
  // One byte over the limit, so no request can select rule 1. Its users file is then listed
  // without a pattern count, although users/alpha exists and holds one pattern.
  const std::string key(68, 'k');
  const std::string path(256, 'p');
  // Exactly at the limit: the listing must show this key whole, without `...`, and no finding may
  // complain about it. It guards against an off-by-one in the comparison.
  const std::string fits(67, 'f');
  // Each rule breaks a single limit: rule 1 has the long key and good paths, rule 2 a key that
  // fits and a long path. The two errors therefore show that each check works without the other.
  check_case c{
      "over-long",
      with_pages({{start_up, key + " users/alpha ok.html no.html\n" + fits + " " + path +
                                 " ok.html no.html\n"},
                  {"users/alpha", ".lab.example\n"}}),
      lint_args(),
      "@/dormast/conf/kavrel.ini:1: rule 1, key '" + key.substr(0, 67) +
          "...', never used (key over 67 bytes)\n"
          "  users file:  users/alpha\n"
          "  OK page:     ok.html\n"
          "  NOT OK page: no.html\n"
          "@/dormast/conf/kavrel.ini:2: rule 2, key '" +
          fits + "'\n  users file:  " + path.substr(0, 255) +
          "...\n"
          "  OK page:     ok.html\n"
          "  NOT OK page: no.html\n"
          "@/dormast/conf/kavrel.ini: 2 rules, 2 errors, 0 warnings\n",
      "@/dormast/conf/kavrel.ini:1: error: key '" + key.substr(0, 67) +
          "...' is 68 bytes, over the 67 a key may have: no request can select this rule\n"
          "@/dormast/conf/kavrel.ini:2: error: the users file path of rule '" +
          fits +
          "' is 256 bytes, over the 255 a path may have: its requests end with \"Missing users "
          "file\"\n",
      2};
  expect_case(c);
}

// Patterns match by containment, not by equality or by octet, and this test pins the warnings that
// follow from it. Findings come in the order of the lines, and a pattern can earn more than one:
// `ab` is both short and contained in `.lab.example`.
TEST(CheckCommand, UsersFileTraps) {
  const std::vector<check_case> cases = {
      {"patterns that grant more than they seem to",
       with_pages({{start_up, "alpha users/alpha ok.html no.html\n"},
                   {"users/alpha",
                    "# allowed hosts\n10.1.\n.lab.example pc7.lab.example\nab\n192.168.1.1\n"
                    ".lab.example\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (9 patterns)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 0 errors, 8 warnings\n",
       "users/alpha:1: warning: '# allowed hosts' looks like a comment, but users files have no "
       "comments: its 3 tokens are host patterns [comment-token]\n"
       "users/alpha:1: warning: pattern '#' has only 1 character: it grants every client whose "
       "name or address holds it [short-pattern]\n"
       "users/alpha:2: warning: numeric pattern '10.1.' also matches inside longer numbers: it "
       "grants 110.1.2.5 and more [numeric-prefix]\n"
       "users/alpha:2: note: lighttpd and nginx on a dual-stack socket give an IPv4 client as "
       "'::ffff:10.1.2.3' (Apache gives '10.1.2.3'); IPv4 "
       "patterns such as '10.1.' still match it, since a pattern need only be contained "
       "[ipv4-mapped]\n"
       "users/alpha:3: warning: pattern '.lab.example' is contained in pattern 'pc7.lab.example' "
       "(line 3): every client that holds 'pc7.lab.example' holds '.lab.example' too and is "
       "granted by it, so 'pc7.lab.example' adds only clients whose whole name or address lies "
       "inside it; drop 'pc7.lab.example', or drop '.lab.example' if it grants more than meant "
       "[contained-pattern]\n"
       "users/alpha:4: warning: pattern 'ab' has only 2 characters: it grants every client whose "
       "name or address holds it [short-pattern]\n"
       "users/alpha:4: warning: pattern 'ab' is contained in pattern '.lab.example' (line 3): "
       "every client that holds '.lab.example' holds 'ab' too and is granted by it, so "
       "'.lab.example' adds only clients whose whole name or address lies inside it; drop "
       "'.lab.example', or drop 'ab' if it grants more than meant [contained-pattern]\n"
       "users/alpha:5: warning: numeric pattern '192.168.1.1' also matches inside longer "
       "numbers: it grants 192.168.1.10 to 192.168.1.19 and more [numeric-prefix]\n"
       "users/alpha:6: warning: pattern '.lab.example' repeats the pattern of line 3 "
       "[repeated-pattern]\n",
       1},
      {"an empty users file, shared by two rules",
       with_pages({{start_up, "alpha users/none ok.html no.html beta users/none ok.html no.html"},
                   {"users/none", " \n\n"}}),
       lint_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/none (0 patterns)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini:1: rule 2, key 'beta'\n"
       "  users file:  users/none (0 patterns)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 2 rules, 0 errors, 1 warning\n",
       "users/none: warning: the users file holds no pattern: it denies everyone [no-patterns]\n",
       1},
  };
  // In the second row two rules share an empty users file. Both are listed with 0 patterns, yet
  // the file gets a single warning: a file is judged once, however many rules name it. That
  // warning carries no line number because there is no pattern to point at.
  for (const check_case& c : cases) expect_case(c);
}

// The accepted homes file decides whether a request may name a home at all. In these rows the
// start-up file under the home is still listed in full when the home is refused, so a site can be
// checked before its home is accepted.
TEST(CheckCommand, AcceptedHomes) {
  const file_map site_files = {{start_up, "alpha users/alpha ok.html no.html\n"},
                               {"users/alpha", ".lab.example\n"}};
  // Shared by the rows below. The one error in its counts line is about the homes file, not about
  // the rule, which has nothing wrong with it.
  const std::string listing =
      "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
      "  users file:  users/alpha (1 pattern)\n"
      "  OK page:     ok.html\n"
      "  NOT OK page: no.html\n"
      "@/dormast/conf/kavrel.ini: 1 rule, 1 error, 0 warnings\n";
  std::string listing_warned = listing;
  // The 10 is the length of `0 warnings`. The replacement also drops the plural, since the counts
  // line writes `1 warning`.
  listing_warned.replace(listing.find("0 warnings"), 10, "1 warning");
  file_map elsewhere = with_pages(site_files);
  // Neither entry equals the home: one is a folder below it, the other is the same folder with a
  // slash at its end. The row expects refusal, so naming the same place is not enough; the text
  // itself has to agree. Both folders exist, which keeps missing-home warnings out of the output.
  elsewhere["homes"] = "@/users\n@/\n";
  file_map missing = with_pages(site_files);
  // Removed after `with_pages`, which would otherwise have put the default entry in. The row then
  // points at `@/no-homes`, so the error can name the reason the file cannot be opened.
  missing.erase("homes");
  file_map long_entries = with_pages(site_files);
  // The slash and 230 letters make 231 bytes, the longest entry that can be accepted.
  const std::string longest = "/" + std::string(230, 'h');
  // The line with one more `h` is 232 bytes. The entry that fits is looked up and found missing, a
  // warning; the longer one is an error about its length, with no word on whether the folder
  // exists. `@` comes first so that the home itself stays accepted and adds no error.
  long_entries["homes"] = "@\n" + longest + "\n" + longest + "h\n";
  const std::vector<check_case> cases = {
      {"home not accepted", elsewhere, lint_args(), listing,
       "@/homes: error: home '@' is not an accepted home: requests that name it use "
       "/dormast/conf/kavrel.ini\n",
       2},
      {"no accepted homes file",
       missing,
       {"--home", "@", "--homes-file", "@/no-homes", "-Wno-relative-path"},
       listing,
       "@/no-homes: error: home '@' is not an accepted home (cannot open this file: No such file "
       "or directory): requests that name it use /dormast/conf/kavrel.ini\n",
       2},
      {"entries over 231 bytes", long_entries, lint_args(), listing_warned,
       "@/homes:2: warning: accepted home '" + longest +
           "' is not an existing folder (No such file or directory) [missing-home]\n"
           "@/homes:3: error: accepted home '" +
           longest +
           "...' is 232 bytes, over the 231 an accepted home may have: it is never accepted\n",
       2},
  };
  for (const check_case& c : cases) expect_case(c);
}

// A home can be short enough to type and still give a start-up path over 255 bytes once the fixed
// part is added. The program is run directly on a bare temporary folder: neither the home nor the
// homes file is created, as the length must be found without them.
TEST(CheckCommand, OverlongHomeGivesOverlongStartUpPath) {
  temp_dir dir;
  // The padding brings the home to 241 bytes whatever the temporary folder is called: its path,
  // one slash, and 240 minus the path's length in letters. The subtraction is unsigned, so the
  // temporary path must be no longer than 240 bytes, or the count wraps to a huge number.
  std::string home = dir.path() + "/" + std::string(240 - dir.path().size(), 'h');
  std::string full = home + "/" + start_up;
  run_result r = run_program(check_program_path(),
                             {.args = {"--home", home, "--homes-file", dir.path() + "/homes"}});
  // Both streams show the path cut after 255 bytes, while the message gives the full length. That
  // is why `full` is kept beside the shown form.
  std::string shown_path = full.substr(0, 255) + "...";
  EXPECT_EQ(r.out, shown_path + ": 0 rules, 2 errors, 0 warnings\n");
  // The two errors are independent: the home is refused because no homes file can be opened, and
  // the path is too long in any case. The home is printed uncut here, unlike the path.
  EXPECT_EQ(r.err, dir.path() + "/homes: error: home '" + home +
                       "' is not an accepted home (cannot open this file: No such file or "
                       "directory): requests that name it use /dormast/conf/kavrel.ini\n" +
                       shown_path + ": error: the start-up file's path is " +
                       std::to_string(full.size()) +
                       " bytes, over the 255 a path may have: every request ends with \"Missing "
                       "start-up file\"\n");
  EXPECT_EQ(r.status, 2);
}

// The listing of one rule "alpha" whose users file is `users`, and the
// counts line.
std::string alpha_listing(const std::string& users, const std::string& counts) {
  // The text keeps its `@`, so it has to go through `expect_case` or `placed` before it is
  // compared. `users` includes the pattern count, as in `users (1 pattern)`, because the listing
  // leaves the count out for a file that was not read.
  return "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
         "  users file:  " +
         users +
         "\n"
         "  OK page:     ok.html\n"
         "  NOT OK page: no.html\n"
         "@/dormast/conf/kavrel.ini: 1 rule, " +
         counts + "\n";
}

// Matching is byte for byte, so a pattern written in a form that servers do not produce is dead
// weight: it looks like a grant and grants nobody. These warnings give the spelling that would
// match.
TEST(CheckCommand, PatternsServersNeverGive) {
  // Six patterns give five warnings; `2001:db8:` is the one without. `2001:DB8::` gets the IPv6
  // warning alone, not the upper-case one as well. `2001:0db8:0:0:0:0:0:1` gets no loopback
  // warning, as its text does not contain `::1`, though the spelling suggested for it does. The
  // last token is built with an explicit length of 6, because a string made from the bare literal
  // would end at its leading zero byte.
  check_case c{
      "upper case, IPv6 forms, a zero byte",
      with_pages({{start_up, "alpha users ok.html no.html\n"},
                  {"users",
                   "PC7.Lab.Example\n2001:DB8::\n2001:0db8:0:0:0:0:0:1\n"
                   "fe80::1 2001:db8:\n" +
                       std::string("\0zero\n", 6)}}),
      lint_args(),
      alpha_listing("users (6 patterns)", "0 errors, 5 warnings"),
      "users:1: warning: pattern 'PC7.Lab.Example' has upper-case letters: matching is byte for "
      "byte, and servers give looked-up host names in lower case, so it may never match: write "
      "'pc7.lab.example' [upper-case]\n"
      "users:2: warning: IPv6 pattern '2001:DB8::' is not in the text form servers give (lower "
      "case, no leading zeros, the longest zero run as '::'), so it never matches: write "
      "'2001:db8::' [ipv6-form]\n"
      "users:3: warning: IPv6 pattern '2001:0db8:0:0:0:0:0:1' is not in the text form servers "
      "give (lower case, no leading zeros, the longest zero run as '::'), so it never matches: "
      "write '2001:db8::1' [ipv6-form]\n"
      "users:4: warning: pattern 'fe80::1' holds '::1', the client a reverse proxy on the same "
      "host is seen as: behind such a proxy it grants every visitor; there, have the server take "
      "the visitor's address from the proxy (Apache mod_remoteip, nginx real_ip, lighttpd "
      "mod_extforward) [loopback-client]\n"
      "users:5: warning: a pattern begins with a zero byte: its text ends there, so it is empty "
      "and grants nobody [empty-pattern]\n",
      1};
  expect_case(c);
}

// Behind a reverse proxy on the same host every visitor comes as the
// proxy's loopback client; a pattern that holds it, or that it holds,
// grants them all. A realistic site without such patterns lints clean.
TEST(CheckCommand, PatternsThatGrantALocalProxy) {
  // Builds the expected loopback line. `how` is `holds` when the pattern contains the proxy's
  // client and `is part of` when the client contains the pattern: both directions grant, so both
  // have to be warned of.
  auto warning = [](int line, const std::string& pattern, const std::string& how,
                    const std::string& client) {
    return "users:" + std::to_string(line) + ": warning: pattern '" + pattern + "' " + how + " '" +
           client +
           "', the client a reverse proxy on the same host is seen as: behind such a proxy it "
           "grants every visitor; there, have the server take the visitor's address from the "
           "proxy (Apache mod_remoteip, nginx real_ip, lighttpd mod_extforward) "
           "[loopback-client]\n";
  };
  const std::vector<check_case> cases = {
      {"loopback clients",
       with_pages({{start_up, "alpha users ok.html no.html\n"},
                   {"users",
                    "2001:db8::1\nlocalhost.localdomain\n::ffff:\n127.0.0.\n2001:db8:1::\n"
                    "proxy.example\n"}}),
       lint_args(), alpha_listing("users (6 patterns)", "0 errors, 4 warnings"),
       warning(1, "2001:db8::1", "holds", "::1") +
           warning(2, "localhost.localdomain", "holds", "localhost") +
           warning(3, "::ffff:", "is part of", "::ffff:127.0.0.1") +
           warning(4, "127.0.0.", "is part of", "127.0.0.1") +
           "users:4: note: lighttpd and nginx on a dual-stack socket give an IPv4 client as "
           "'::ffff:10.1.2.3' (Apache gives '10.1.2.3'); IPv4 "
           "patterns such as '127.0.0.' still match it, since a pattern need only be contained "
           "[ipv4-mapped]\n",
       1},
      {"a realistic clean site",
       with_pages({{start_up, "alpha users ok.html no.html\n"},
                   {"users",
                    ".lab.example pc7.office.example\n192.168.1.\n2001:db8:1:\n"
                    ".staff.example.org 2001:db8:2::\n"}}),
       lint_args(), alpha_listing("users (6 patterns)", "0 errors, 0 warnings"),
       "users:2: note: lighttpd and nginx on a dual-stack socket give an IPv4 client as "
       "'::ffff:10.1.2.3' (Apache gives '10.1.2.3'); IPv4 "
       "patterns such as '192.168.1.' still match it, since a pattern need only be contained "
       "[ipv4-mapped]\n",
       0},
  };
  // The second row guards against false alarms. It mixes names, IPv4 and IPv6 prefixes with none
  // inside another, and its IPv4 note leaves the status at 0.
  for (const check_case& c : cases) expect_case(c);
}

TEST(CheckCommand, AcceptedHomesTraps) {
  // One trap to a line, so each finding can be told by its line number. The words of `# old homes`
  // are relative and name no folder, yet they draw the comment warning alone rather than three
  // more findings. `dormast` exists in the site, so it is charged only with being relative.
  check_case c{"relative, comment-like, repeated, missing",
               with_pages({{start_up, "alpha users ok.html no.html\n"},
                           {"users", "pc7.lab.example\n"},
                           {"homes", "@\ndormast\n# old homes\n@\n@/gone\n"}}),
               lint_args(),
               alpha_listing("users (1 pattern)", "0 errors, 4 warnings"),
               "@/homes:2: warning: accepted home 'dormast' is relative: its start-up file is "
               "looked for from the folder the web server starts the request program in "
               "[relative-home]\n"
               "@/homes:3: warning: '# old homes' looks like a comment, but the accepted homes "
               "file has no comments: its 3 tokens are accepted homes [comment-home]\n"
               "@/homes:4: warning: accepted home '@' repeats the entry of line 1 "
               "[repeated-home]\n"
               "@/homes:5: warning: accepted home '@/gone' is not an existing folder (No such "
               "file or directory) [missing-home]\n",
               1};
  expect_case(c);
  // A comment-like entry too long to be accepted is shown as the reader
  // keeps it: cut at the room of an accepted home.
  check_case overlong{"comment-like and over-long",
                      with_pages({{start_up, "alpha users ok.html no.html\n"},
                                  {"users", "pc7.lab.example\n"},
                                  {"homes", "@\n#" + bytes_of(240, 'c') + " old\n"}}),
                      lint_args(),
                      alpha_listing("users (1 pattern)", "0 errors, 1 warning"),
                      "@/homes:2: warning: '#" + bytes_of(230, 'c') +
                          "... old' looks like a comment, but the accepted homes file has no "
                          "comments: its 2 tokens are accepted homes [comment-home]\n",
                      1};
  // The first token is 241 bytes, `#` and 240 letters, and is quoted as its first 231 bytes with
  // `...` behind them. The second token follows it whole, so the line still counts 2 tokens, and
  // the comment warning takes the place of an error about length.
  expect_case(overlong);
}

// Warnings an administrator has weighed are silenced; the status counts
// only what is shown, and errors stay.
TEST(CheckCommand, WeighedWarnings) {
  const file_map files =
      with_pages({{start_up, "alpha users ok.html no.html\n"}, {"users", "127.0.0.1\n"}});
  const std::string note =
      "users:1: note: lighttpd and nginx on a dual-stack socket give an IPv4 client as "
      "'::ffff:10.1.2.3' (Apache gives '10.1.2.3'); IPv4 "
      "patterns such as '127.0.0.1' still match it, since a pattern need only be contained "
      "[ipv4-mapped]\n";
  const std::string numeric =
      "users:1: warning: numeric pattern '127.0.0.1' also matches inside longer numbers: it "
      "grants 127.0.0.10 to 127.0.0.19 and more [numeric-prefix]\n";
  const std::string loopback =
      "users:1: warning: pattern '127.0.0.1' holds '127.0.0.1', the client a reverse proxy on "
      "the same host is seen as: behind such a proxy it grants every visitor; there, have the "
      "server take the visitor's address from the proxy (Apache mod_remoteip, nginx real_ip, "
      "lighttpd mod_extforward) [loopback-client]\n";
  // Silenced warnings disappear from the counts line as well as from standard error, so the
  // listing has to read 0 warnings.
  const std::string quiet = alpha_listing("users (1 pattern)", "0 errors, 0 warnings");
  // The order `numeric`, `loopback`, `note` is part of what is expected. In the second row the
  // note is still printed, yet the status is 0, which shows that notes do not raise it. The last
  // row mixes `--allow CODE` with `--allow=CODE`, and silences the note too, so standard error is
  // empty.
  const std::vector<check_case> cases = {
      {"shown", files, lint_args(), alpha_listing("users (1 pattern)", "0 errors, 2 warnings"),
       numeric + loopback + note, 1},
      {"-Wno-CODE", files, lint_args({"-Wno-numeric-prefix", "-Wno-loopback-client"}), quiet, note,
       0},
      {"one of two silenced", files, lint_args({"-Wno-loopback-client"}),
       alpha_listing("users (1 pattern)", "0 errors, 1 warning"), numeric + note, 1},
      {"--allow CODE", files,
       lint_args({"--allow", "numeric-prefix", "--allow=ipv4-mapped", "--allow=loopback-client"}),
       quiet, "", 0},
  };
  for (const check_case& c : cases) expect_case(c);
  file_map broken = files;
  // `gone.html` does not exist, so the rule now has an error beside its warnings. The status must
  // be 2 whatever is silenced: options for warnings have no hold on errors.
  broken[start_up] = "alpha users gone.html no.html\n";
  site s(broken);
  run_result r = s.check(lint_args({"-Wno-numeric-prefix"}));
  EXPECT_EQ(r.status, 2);
}

// Files that are not regular files are never opened in a way that blocks:
// each is an error that says what the request program would do.
TEST(CheckCommand, FilesThatAreNotRegular) {
  // Each rule meets a different kind of file: a device that never ends, a FIFO whose open would
  // wait for a writer, and a socket that cannot be opened. The site writes only ordinary files, so
  // the FIFO and the socket are made afterwards under the names the rules already use. A checker
  // that opened the FIFO plainly would hang this test instead of failing it.
  site s(with_pages(
      {{start_up,
        "alpha /dev/zero ok.html no.html\nbeta fifo ok.html fifo\ngamma users socket no.html\n"},
       {"users", "pc7.lab.example\n"}}));
  ASSERT_EQ(mkfifo((s.dir() + "/fifo").c_str(), 0600), 0);
  // Binding a Unix socket is what creates its file; nothing has to listen or connect. The file
  // stays after the descriptor is closed, so the later runs on this site still meet it.
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = s.dir() + "/socket";
  // Strictly less than the array, so a zero byte is left behind the path. The `copy` below writes
  // no terminator and relies on the structure having been zeroed.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  run_result r = s.check(lint_args());
  // For `beta` the FIFO serves as both users file and NOT OK page. The finding leads with the
  // users file, which is met first, and adds the page after `besides`, so one rule gives one error
  // and not two.
  EXPECT_EQ(
      r.err,
      s.placed("@/dormast/conf/kavrel.ini:1: error: the users file '/dev/zero' of rule 1 "
               "(key 'alpha') is a device that yields bytes, not a regular file: the request "
               "program reads it as a file, and a device such as /dev/zero never ends, so a "
               "request that reads this users file (any client but an empty or over-long one) "
               "gets no reply: the request program ends itself at its CPU-time limit of 60 "
               "seconds; kavrel-check does not read it\n"
               "@/dormast/conf/kavrel.ini:2: error: the users file 'fifo' of rule 2 (key 'beta') "
               "is a FIFO, not a regular file: the request program's open waits for a "
               "writer, so the requests that reach this users file hang until the request program "
               "ends itself after 120 seconds on the clock; kavrel-check "
               "does not read it; besides, the NOT OK page 'fifo' is a FIFO\n"
               "@/dormast/conf/kavrel.ini:3: error: the OK page 'socket' of rule 3 (key 'gamma') "
               "is a socket, not a regular file: the request program cannot open it: every "
               "request of rule 3 ends with \"Missing OK file\", granted and denied alike\n"));
  close(listener);
  EXPECT_EQ(r.status, 2);
  // `explain` follows a single request, so it says what the visitor gets instead of listing the
  // rule: no reply at all, since the request would hang at the users file. The status is still 2.
  r = s.check(lint_args({"explain", "beta", "10.1.2.5"}));
  EXPECT_NE(r.out.find("reply: none: the users file 'fifo' is a FIFO"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 2);
  // Here the homes file itself is the FIFO, given by a relative name because the program runs in
  // the site's folder. The output stops after the home: a request cannot get past this file, so no
  // rule or decision may be shown.
  r = s.check({"explain", "alpha", "10.1.2.5", "--home", "@", "--homes-file", "fifo"});
  EXPECT_EQ(
      r.out,
      s.placed("home: '@'\n"
               "reply: none: the accepted homes file 'fifo' is a FIFO, not a regular "
               "file: the request program's open waits for a writer, so the requests "
               "that reach this accepted homes file hang until the request program ends itself "
               "after 120 seconds on the clock; kavrel-check does not read "
               "it\n"));
  EXPECT_EQ(r.status, 2);

  // A FIFO in the place of the start-up file. The placeholder file makes `dormast/conf` exist,
  // since `mkfifo` does not create parent folders, and no start-up file is written that would
  // already hold the name.
  site fifo_site({{"homes", "@\n"}, {"dormast/conf/.keep", ""}});
  ASSERT_EQ(mkfifo((fifo_site.dir() + "/" + start_up).c_str(), 0600), 0);
  r = fifo_site.check(lint_args());
  EXPECT_EQ(r.err,
            fifo_site.placed(
                "@/dormast/conf/kavrel.ini: error: the start-up file is a FIFO, not a "
                "regular file: the request program's open waits for a writer, so the "
                "requests that reach this start-up file hang until the request program ends itself "
                "after 120 seconds on the clock; kavrel-check does not read "
                "it\n"));
  EXPECT_EQ(r.status, 2);
}

// A file grown to one byte past a bound, with the findings that must follow. The status is worked
// out from `err`, so it is not a field.
struct bound_case {
  const char* name;
  std::string file;
  off_t size;  // made sparse: zero bytes, one token whose text is empty
  std::string err;
};

// A users file is checked whatever its size up to what the index of its
// patterns places, a start-up file up to 64 MiB; a file over its bound is
// an error, never read.
TEST(CheckCommand, FilesOverTheBound) {
  // The first two rows show that the bounds differ by kind: 64 MiB + 1 byte is too much for a
  // start-up file but still read as a users file, where it yields just a warning. The sizes in the
  // messages follow from the shifts: 2047 × 1048576 + 1 = 2146435073 and 64 × 1048576 + 1 =
  // 67108865.
  const std::vector<bound_case> cases = {
      {"users file over 64 MiB", "users", (off_t{64} << 20) + 1,
       "users:1: warning: a pattern begins with a zero byte: its text ends there, so it is "
       "empty and grants nobody [empty-pattern]\n"},
      {"users file over its bound", "users", (off_t{2047} << 20) + 1,
       "users: error: the users file is 2146435073 bytes, over the 2047 MiB kavrel-check "
       "reads: it is not checked\n"},
      {"start-up file over its bound", start_up, (off_t{64} << 20) + 1,
       "@/dormast/conf/kavrel.ini: error: the start-up file is 67108865 bytes, over the 64 MiB "
       "kavrel-check reads: it is not checked\n"},
  };
  for (const bound_case& c : cases) {
    site s(with_pages({{start_up, "alpha users ok.html no.html\n"}, {"users", ""}}));
    // `truncate` lengthens the file without writing the data, so gigabytes cost next to no disk
    // space on file systems that keep holes. The start-up file keeps its rule in front of the
    // zeros, yet must be refused by size alone.
    ASSERT_EQ(truncate((s.dir() + "/" + c.file).c_str(), c.size), 0) << c.name;
    run_result r = s.check(lint_args());
    EXPECT_EQ(r.err, s.placed(c.err)) << c.name;
    // The expected text decides the status: an error line means 2, and a text with warnings alone
    // means 1. A new row needs no status of its own, but its text must keep the `: error: ` form.
    EXPECT_EQ(r.status, c.err.find(": error: ") == std::string::npos ? 1 : 2) << c.name;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
// The case of a compiler that has no `__has_feature` and reports the address sanitizer through a
// macro. Without that macro the build is a plain one.
#define KAVREL_PLAIN_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
// The compiler knows `__has_feature`, so it can be asked. The question sits in an `#if` of its own
// because a preprocessor without that feature could not parse the call, even behind a `defined`
// test on the same line.
#define KAVREL_PLAIN_MEMORY 1
#endif
#endif

#ifdef KAVREL_PLAIN_MEMORY
// Out of memory is an error and status 2, never an abort. (The sanitizers
// need more address space than the limit leaves: their builds have no such
// test, rather than one that is always skipped.)
TEST(CheckCommand, OutOfMemory) {
  std::string patterns;
  // Every number has 8 digits, so the patterns are all different and equally long, and none
  // contains another. A line is 18 bytes, which makes the file 27,000,000 bytes: under the bound
  // for users files, so it is not refused by its size, but more than the limited program can work
  // through.
  for (int i = 0; i < 1500000; ++i) patterns += "h" + std::to_string(10000000 + i) + ".example\n";
  site s(with_pages({{start_up, "alpha users ok.html no.html\n"}, {"users", patterns}}));
  run_options options;
  // `run_program` is called directly because the memory limit has to be set. The folder is
  // therefore written out here instead of `@`, and `cwd` is set so that the relative names in the
  // rules are found.
  options.args = {"--home", s.dir(), "--homes-file", s.dir() + "/homes", "-Wno-relative-path"};
  options.cwd = s.dir();
  // 96 MiB of address space, program and libraries included. Raising it or shrinking the pattern
  // file could let the run succeed, and the test would then fail for want of an error.
  options.limits = {{RLIMIT_AS, 96ul << 20}};
  run_result r = run_program(check_program_path(), options);
  // The whole of standard error: one line, with no findings and no message of an uncaught
  // exception around it.
  EXPECT_EQ(r.err, "kavrel-check: out of memory\n");
  EXPECT_EQ(r.status, 2);
  // A JSON document begun on standard output is ended validly.
  s.write("small", "10.1.2.\n");
  // The rule with the small users file comes first, so the document already holds output when the
  // memory gives out on the large file of `beta`. The same options are used again, so the limit
  // still applies.
  s.set_start_up_file("alpha small ok.html no.html\nbeta users ok.html no.html\n");
  options.args.push_back("--json");
  r = run_program(check_program_path(), options);
  EXPECT_EQ(r.err, "kavrel-check: out of memory\n");
  EXPECT_TRUE(r.out.starts_with("{\n  \"command\": \"check\",")) << r.out;
  // Only the two ends are compared, since how far the run gets is not fixed. The end must close
  // the open list and the object and carry a `failure` member, so a reader of the JSON can parse
  // it and still see that it is incomplete.
  EXPECT_TRUE(r.out.ends_with("    }\n  ],\n  \"failure\": \"kavrel-check stopped part-way\"\n}\n"))
      << r.out;
  EXPECT_EQ(r.status, 2);
}
#endif

// --as USER: as root, tried for real by a child that has become the user,
// who cannot enter the test's private folder; otherwise it cannot be made.
TEST(CheckCommand, AsUser) {
  site s(with_pages({{start_up, "alpha users ok.html no.html\n"},
                     {"users", "pc7.lab.example\n"},
                     {"dormast/log/.keep", ""}}));
  run_result r = s.check(lint_args({"--as", "nobody"}));
  // Without root the program cannot take on another identity, so the sole thing to check is that
  // it says so and ends with 2. The rest of the test needs root and is left by returning, which
  // counts as passed.
  if (geteuid() != 0) {
    EXPECT_EQ(r.err,
              "nobody: error: --as 'nobody': the check cannot be made without root "
              "rights, which taking on the user's identity needs\n");
    EXPECT_EQ(r.status, 2);
    return;
  }
  const std::string denied = "' cannot read the ";
  // One error for each file on the road of a request: homes file, start-up file, the three files
  // of the rule and the log. Paths given in full name the folder that stops the user; the relative
  // ones say just `Permission denied`. The log comes last and is milder, since its failure does
  // not stop replies.
  EXPECT_EQ(
      r.err,
      s.placed("@/homes: error: user 'nobody' cannot read the accepted homes file "
               "(Permission denied: it cannot enter the folder '@'): every request that "
               "names a Home ends with \"Missing start-up file\" for '@/homes', never "
               "reaching the start-up file\n"
               "@/dormast/conf/kavrel.ini: error: user 'nobody' cannot read the start-up "
               "file (Permission denied: it cannot enter the folder '@'): every request "
               "ends with \"Missing start-up file\"\n"
               "users: error: user 'nobody' cannot read the file of a rule (Permission "
               "denied): every request of a rule that names it ends with an error page, before "
               "any decision\n"
               "ok.html: error: user 'nobody' cannot read the file of a rule (Permission "
               "denied): every request of a rule that names it ends with an error page, before "
               "any decision\n"
               "no.html: error: user 'nobody' cannot read the file of a rule (Permission "
               "denied): every request of a rule that names it ends with an error page, before "
               "any decision\n"
               "@/dormast/log/kavrel.log: error: user 'nobody' cannot write the access log "
               "(Permission denied: it cannot enter the folder '@'): its requests are "
               "answered but never logged\n"));
  EXPECT_EQ(r.status, 2);
  r = s.check(lint_args({"--as", "no-such-user-here"}));
  EXPECT_EQ(r.err, "no-such-user-here: error: --as: there is no user 'no-such-user-here'\n");
  // A number is looked up in the user database like a name, and one without an entry is refused.
  // The test relies on the machine having no user with this uid.
  r = s.check(lint_args({"--as", "99999"}));
  EXPECT_EQ(r.err,
            "99999: error: --as: no user of the user database has the uid 99999 (a uid is taken "
            "on with the groups of the user it names)\n");

  // A uid names the user as well; when every file passes, a line says so.
  const std::string passes =
      "--as '0': every file passes: user 'root' can read the accepted homes file, the start-up "
      "file and 3 files of rules, and write the access log\n";
  r = s.check(lint_args({"--as", "0"}));
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(passes), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  // explain and replay try the files of their requests.
  r = s.check(lint_args({"explain", "alpha", "pc7.lab.example", "--as", "0"}));
  // The line about the user must be the last of the output, after the explanation itself, so a
  // success is also said aloud with these commands.
  EXPECT_TRUE(r.out.ends_with("\n" + passes)) << r.out;
  EXPECT_EQ(r.status, 0);
  // The same request as before, tried by an ordinary user given by uid. This uid has to be in the
  // user database, or the run would end like the one with 99999.
  r = s.check(lint_args({"explain", "alpha", "pc7.lab.example", "--as", "65534"}));
  EXPECT_NE(r.err.find("error: user '65534' cannot read the start-up file"), std::string::npos)
      << r.err;
  // The road as the user takes it: the homes file ends it, as in the
  // request program, before any decision.
  EXPECT_EQ(r.out, s.placed("home: '@', the accepted homes file cannot be read\n"
                            "reply: the error page \"Missing start-up file\" for '@/homes'; no "
                            "log line is written\n"))
      << r.out;
  EXPECT_EQ(r.status, 2);
  // With the site open to the user but its users file not, the lookup
  // ends at the users file.
  ASSERT_EQ(chmod(s.dir().c_str(), 0755), 0);
  // Now the folder can be entered and the other files read, but the users file belongs to root and
  // is closed to everybody else. The failure moves on from the homes file to the users file.
  ASSERT_EQ(chmod(s.path("users").c_str(), 0600), 0);
  r = s.check(lint_args({"explain", "alpha", "pc7.lab.example", "--as", "65534"}));
  EXPECT_TRUE(
      r.out.ends_with("reply: the error page \"Missing users file\" for 'users'; no log "
                      "line is written\n"))
      << r.out;
  // With the patterns unread, neither grant nor denial is known, so printing a decision would be a
  // guess.
  EXPECT_EQ(r.out.find("decision:"), std::string::npos) << r.out;
  // The modes are put back for the replay below, which uses the same site.
  ASSERT_EQ(chmod(s.path("users").c_str(), 0644), 0);
  ASSERT_EQ(chmod(s.dir().c_str(), 0700), 0);
  // One logged request that the present rule also grants, as its client equals the only pattern.
  // Replaying it must therefore find 0 changes, followed by the line about the user.
  s.write(log_file,
          "\"alpha\", \"pc7.lab.example\", \"Tue Apr 07 08:05:09 1998\", \"Access Granted\"\n");
  r = s.check(lint_args({"replay", "--as", "0"}));
  EXPECT_TRUE(r.out.ends_with(": 0 would change\n" + passes)) << r.out << r.err;
  EXPECT_EQ(r.status, 0);
}

// Rules no request can select, and a log home that is not accepted.
TEST(CheckCommand, RulesNoRequestSelects) {
  // The zero byte is added as a single character between two strings. Inside one plain literal it
  // would end the text there, and the second rule would be lost before it reached the file.
  site s(with_pages({{start_up, std::string("alpha users ok.html no.html\n") + '\0' +
                                    "x users ok.html no.html\n"},
                     {"users", "pc7.lab.example\n"}}));
  run_result r = s.check(lint_args());
  EXPECT_EQ(r.err, s.placed("@/dormast/conf/kavrel.ini:2: warning: the key of rule 2 begins with a "
                            "zero byte: its text ends there, so it is empty, and no request can "
                            "select this rule (a form without a key ends with \"Empty or missing "
                            "key\") [unselectable-rule]\n"));
  // The key is shown as empty because its text ends at its first byte, though the token is not
  // empty and still fills the key's place in the grouping.
  EXPECT_NE(r.out.find("rule 2, key '', never used (key begins with a zero byte)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
  // `log` also has to decide which home is meant. The homes file does not exist, so the home is
  // refused with a word on where such requests are logged, and the log under the home is tried all
  // the same. The site has the log folder but no log, hence the second error.
  r = s.check({"log", "--home", "@", "--homes-file", "@/none"});
  EXPECT_EQ(r.err, s.placed("@/none: error: home '@' is not an accepted home: requests that name "
                            "it are logged in /dormast/log/kavrel.log\n"
                            "@/dormast/log/kavrel.log: error: cannot open the access log (No such "
                            "file or directory)\n"));
  EXPECT_EQ(r.status, 2);
}

// The codes of the warnings shown, in order.
std::vector<std::string> warning_codes_of(const std::string& err) {
  std::vector<std::string> codes;
  // Goes from one warning to the next by their marker, so errors and notes are passed over.
  // Starting the next search at `at + 1` keeps it from finding the same marker again.
  for (std::size_t at = err.find(": warning: "); at != std::string::npos;
       at = err.find(": warning: ", at + 1)) {
    std::size_t end = err.find('\n', at);
    // Searches backwards from the end of the line, so a bracket inside a quoted pattern or path is
    // not taken for the start of the code. Each warning must end in `[code]` and a newline for
    // this to work.
    std::size_t open = err.rfind('[', end);
    // The 2 leaves out both brackets. With `[` at 0 and the newline at 5, as in `[abc]`, the
    // length is 5 - 0 - 2 = 3.
    codes.push_back(err.substr(open + 1, end - open - 2));
  }
  return codes;
}

// The examples of the deploy guide and of the README lint as those pages
// say they do.
TEST(CheckCommand, ExamplesOfTheGuideAndTheReadme) {
  // docs/deploy.md, "A first site, step by step": the rule is listed, the
  // pattern 127.0.0.1 also grants 127.0.0.10 and, behind a reverse proxy on
  // the same host, every visitor; status 1 for warnings only.
  site first(
      {{"homes", "@\n"},
       {start_up, "members @/users/members @/pages/welcome.html @/pages/sorry.html\n"},
       {"users/members", "127.0.0.1\n"},
       {"pages/welcome.html", "<!DOCTYPE html><meta charset=\"utf-8\"><p>Welcome, member.</p>\n"},
       {"pages/sorry.html", "<!DOCTYPE html><meta charset=\"utf-8\"><p>Members only.</p>\n"},
       {"dormast/log/.keep", ""}});
  // The guide's page promises what a reader will see, so this compares the codes and the status
  // rather than whole texts. A change of wording does not break it, but a new or lost warning
  // does, and then the guide has to change too.
  run_result r = first.check(lint_args());
  EXPECT_TRUE(
      r.out.starts_with(first.placed("@/dormast/conf/kavrel.ini:1: rule 1, key 'members'\n")))
      << r.out;
  EXPECT_EQ(warning_codes_of(r.err),
            (std::vector<std::string>{"numeric-prefix", "loopback-client"}))
      << r.err;
  EXPECT_NE(r.err.find("127.0.0.10"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 1);

  // README, "Checking the configuration": a start-up file that begins with
  // the line "# members area".
  site readme(
      {{"homes", "@\n"},
       {start_up,
        "# members area\nmembers @/users/members @/pages/welcome.html @/pages/sorry.html\n"}});
  // 3 tokens of the heading and 4 of the rule again group as 4 + 3, so rule 1 takes `members` as
  // its NOT OK page and lends it to rule 2.
  r = readme.check(lint_args());
  EXPECT_TRUE(
      r.out.starts_with(readme.placed("@/dormast/conf/kavrel.ini:1: rule 1, key '#'\n"
                                      "  users file:  members\n"
                                      "  OK page:     area\n"
                                      "  NOT OK page: members\n")))
      << r.out;
  // These two lines are looked for one by one in the output. The site has none of the files the
  // rules name, so further errors stand beside them and are not compared.
  for (const char* line :
       {"@/dormast/conf/kavrel.ini:1: warning: '# members area' looks like a comment, but the "
        "start-up file has no comments: its 3 tokens are read as the key, users file and OK page "
        "of rule 1, and every later token moves 3 fields on [comment-token]\n",
        "@/dormast/conf/kavrel.ini:2: error: the last rule, key '@/users/members', has 3 of 4 "
        "fields: it takes its NOT OK page from rule 1 ('members')\n"}) {
    EXPECT_NE(r.err.find(readme.placed(line)), std::string::npos) << line << r.err;
  }
}

// The outside-candidate warnings of an error output, in order.
std::vector<std::string> outside_warnings(const std::string& err) {
  std::vector<std::string> lines;
  // Steps through the lines by their newlines; text behind the last newline is not looked at.
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = err.substr(at, end - at);
    if (line.ends_with("[outside-candidate]")) lines.push_back(line);
  }
  return lines;
}

// A copy of a live site ('@' the copy, '%' the live site) tried without
// --map: lint, explain, expect and replay warn of each file they read that lies
// outside the copy, through one function, once each.
TEST(CheckCommand, FilesOutsideACopyAreWarnedOf) {
  // Used for both sites, so each file in the live site has a counterpart in the copy that a map
  // can lead to. It holds no start-up file, since that differs from case to case and is written
  // into the copy. The two `expect` lines agree with the pattern `10.1.2.`: the first client holds
  // it and the second does not.
  const file_map live_files = {
      {"homes", "@\n"},
      {"users/alpha", "10.1.2.\n"},
      {"ok.html", "<p>granted</p>\n"},
      {"no.html", "<p>denied</p>\n"},
      {"expect", "grant alpha 10.1.2.5\ndeny alpha 10.9.9.9\n"},
      {log_file, "\"alpha\", \"10.1.2.5\", \"Tue Apr 07 08:05:09 1998\", \"Access Granted\"\n"}};
  const std::string warned = "@/dormast/conf/kavrel.ini:1: warning: the ";
  const std::string map = "; --map %=@ reads it as ";
  // An empty `copy` means that the copy has no counterpart to offer, and the expected line then
  // leaves out the hint about `--map`. `reader` is the command that reads the file, with
  // `kavrel-check` standing for lint.
  auto outside = [&](const std::string& role, const std::string& path, const std::string& reader,
                     const std::string& copy) {
    return warned + role + " '" + path + "' of rule 1 lies outside '@': " + reader +
           " reads that file itself, not a copy of it" + (copy.empty() ? "" : map + copy) +
           " [outside-candidate]";
  };
  const std::string lives = "alpha %/users/alpha %/ok.html %/no.html\n";
  // The three files of `lives`, each with the map that reads its copy.
  auto live_three = [&](const std::string& reader) {
    return std::vector<std::string>{
        outside("users file", "%/users/alpha", reader, "'@/users/alpha'"),
        outside("OK page", "%/ok.html", reader, "'@/ok.html'"),
        outside("NOT OK page", "%/no.html", reader, "'@/no.html'")};
  };
  // The home is the copy, but the homes file is the live one, which lists just the live folder.
  // The copy is thus not an accepted home, which is what marks it as a candidate. With `@/homes`
  // the copy would be accepted and no warning would be due.
  const std::vector<std::string> lint = {"--home", "@", "--homes-file", "%/homes"};
  const std::vector<std::string> replay = {"replay", "%/" + log_file, "--home",
                                           "@",      "--homes-file",  "%/homes"};
  // `start_up` is the text of the copy's start-up file here, not the path that goes by this name
  // elsewhere. All the texts may hold `@` and `%`.
  struct outside_case {
    const char* name;
    std::string start_up;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // In the row with three rules, `%/ok.html` is named again by `beta` and gives no second warning,
  // and the last `alpha` repeats a key, so its files are not read and not warned of. `explain` and
  // `expect` act as a request would: the refused home sends them to the default start-up file,
  // which is then the file outside the copy. `replay` warns just for the rule its logged key
  // selects, so a start-up file without `alpha` gives nothing.
  const std::vector<outside_case> cases = {
      {"lint: the live files", lives, lint, live_three("kavrel-check")},
      {"lint: a file the copy has no copy of",
       "alpha /nowhere/hosts @/ok.html @/no.html\n",
       lint,
       {outside("users file", "/nowhere/hosts", "kavrel-check", "")}},
      {"lint: files inside the copy, or relative",
       "alpha @/users/alpha ok.html no.html\n",
       lint,
       {}},
      {"lint: each file once, a rule no request selects not at all",
       lives + "beta @/users/alpha %/ok.html @/no.html\nalpha /nowhere/a /nowhere/b /nowhere/c\n",
       lint, live_three("kavrel-check")},
      {"lint: a map reads the copy",
       lives,
       {"--home", "%", "--homes-file", "%/homes", "--map", "%=@"},
       {}},
      {"lint: an accepted home is no copy", lives, {"--home", "@", "--homes-file", "@/homes"}, {}},
      {"explain: the default start-up file",
       lives,
       {"explain", "alpha", "10.1.2.5", "--home", "@", "--homes-file", "%/homes"},
       {"/dormast/conf/kavrel.ini: warning: the start-up file '/dormast/conf/kavrel.ini' lies "
        "outside '@': explain reads that file itself, not a copy of it [outside-candidate]"}},
      {"explain: a map reads the copy",
       lives,
       {"explain", "alpha", "10.1.2.5", "--home", "%", "--homes-file", "%/homes", "--map", "%=@"},
       {}},
      {"explain: an accepted home is no copy",
       lives,
       {"explain", "alpha", "10.1.2.5", "--home", "@", "--homes-file", "@/homes"},
       {}},
      {"expect: the default start-up file, once",
       lives,
       {"expect", "@/expect", "--home", "@", "--homes-file", "%/homes"},
       {"/dormast/conf/kavrel.ini: warning: the start-up file '/dormast/conf/kavrel.ini' lies "
        "outside '@': expect reads that file itself, not a copy of it [outside-candidate]"}},
      {"expect: a map reads the copy",
       lives,
       {"expect", "@/expect", "--home", "%", "--homes-file", "%/homes", "--map", "%=@"},
       {}},
      {"replay: the files of the rule selected", lives, replay, live_three("replay")},
      {"replay: a key no rule has reads none",
       "beta /nowhere/a /nowhere/b /nowhere/c\n",
       replay,
       {}},
  };
  // One live site serves every case, as the runs only read from it. The copies are made anew in
  // each round.
  site live(live_files);
  auto in_place = [&](const site& copy, std::string text) {
    // The search resumes where the folder was just put in, so the live folder's path must not hold
    // a `%` itself or the loop would not end. `%` is replaced before `@`, which `placed` handles
    // last.
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
      text.replace(at, 1, live.dir());
    }
    return copy.placed(text);
  };
  for (const outside_case& c : cases) {
    site copy(live_files);
    // Names the copy's own folder, so the cases that use `@/homes` find the home accepted, while
    // `%/homes` goes on naming the live folder.
    copy.write("homes", copy.dir() + "\n");
    copy.write(start_up, in_place(copy, c.start_up));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(in_place(copy, arg));
    std::vector<std::string> expected;
    for (const std::string& line : c.expected) expected.push_back(in_place(copy, line));
    // Compares the outside warnings alone. Other findings of these runs, such as the refused home
    // or files under /nowhere that cannot be opened, are expected and do not matter here, and
    // neither does the status.
    EXPECT_EQ(outside_warnings(copy.check(args).err), expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
