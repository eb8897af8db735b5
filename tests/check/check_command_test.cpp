// kavrel-check without a command, run on fixture sites that hold the traps
// of the start-up file, the users files and the accepted homes file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/site.hpp"

namespace kavrel_test {
namespace {

struct check_case {
  const char* name;
  file_map files;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

void expect_case(const check_case& c) {
  site s(c.files);
  run_result r = s.check(c.args);
  EXPECT_EQ(r.out, s.placed(c.out)) << c.name;
  EXPECT_EQ(r.err, s.placed(c.err)) << c.name;
  EXPECT_EQ(r.status, c.status) << c.name;
}

const file_map pages = {{"ok.html", "<p>granted</p>\n"}, {"no.html", "<p>denied</p>\n"}};

file_map with_pages(file_map files) {
  files.insert(pages.begin(), pages.end());
  if (files.count("homes") == 0) files["homes"] = "@\n";
  return files;
}

TEST(CheckCommand, StartUpFileTraps) {
  const std::vector<check_case> cases = {
      {"clean",
       with_pages(
           {{start_up, "alpha users/alpha ok.html no.html\n"}, {"users/alpha", ".lab.example\n"}}),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (1 pattern)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 0 errors, 0 warnings\n",
       "", 0},
      {"comment line shifts the grouping",
       with_pages({{start_up, "# old rules\nalpha users/alpha ok.html no.html\n"},
                   {"users/alpha", ".lab.example\n"}}),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key '#'\n"
       "  users file:  old\n"
       "  OK page:     rules\n"
       "  NOT OK page: alpha\n"
       "@/dormast/conf/kavrel.ini:2: rule 2, key 'users/alpha'\n"
       "  users file:  ok.html (1 pattern)\n"
       "  OK page:     no.html\n"
       "  NOT OK page: alpha (from rule 1)\n"
       "@/dormast/conf/kavrel.ini: 2 rules, 4 errors, 1 warning\n",
       "@/dormast/conf/kavrel.ini:1: warning: '# old rules' looks like a comment, but the "
       "start-up file has no comments: its 3 tokens are read as the key, users file and OK page "
       "of rule 1, and every later token moves 3 fields on\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot open the users file 'old' of rule '#' (No "
       "such file or directory): its requests end with \"Missing users file\"\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot open the OK page 'rules' of rule '#' (No such "
       "file or directory): its requests end with \"Missing OK file\"\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the NOT OK page 'alpha' of rule '#' (No "
       "such file or directory): its requests end with \"Missing NOT OK file\"\n"
       "@/dormast/conf/kavrel.ini:2: error: the last rule, key 'users/alpha', has 3 of 4 fields: "
       "it takes its NOT OK page from rule 1 ('alpha')\n",
       2},
      {"comment of four tokens keeps later places",
       with_pages({{start_up, "alpha users/alpha ok.html no.html\n// was: beta users/beta\n"},
                   {"users/alpha", ".lab.example\n"}}),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (1 pattern)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini:2: rule 2, key '//'\n"
       "  users file:  was:\n"
       "  OK page:     beta\n"
       "  NOT OK page: users/beta\n"
       "@/dormast/conf/kavrel.ini: 2 rules, 3 errors, 1 warning\n",
       "@/dormast/conf/kavrel.ini:2: warning: '// was: beta users/beta' looks like a comment, but "
       "the start-up file has no comments: its 4 tokens are read as the key, users file, OK page "
       "and NOT OK page of rule 2; the tokens after it keep their places\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the users file 'was:' of rule '//' (No "
       "such file or directory): its requests end with \"Missing users file\"\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the OK page 'beta' of rule '//' (No such "
       "file or directory): its requests end with \"Missing OK file\"\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the NOT OK page 'users/beta' of rule "
       "'//' (No such file or directory): its requests end with \"Missing NOT OK file\"\n",
       2},
      {"comment across two rules, then a repeated key",
       with_pages(
           {{start_up, "alpha users/alpha ok.html ; no.html\nbeta users/alpha ok.html no.html\n"},
            {"users/alpha", ".lab.example\n"}}),
       home_args(),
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
       "rule 2, and every later token moves 2 fields on\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot open the NOT OK page ';' of rule 'alpha' (No "
       "such file or directory): its requests end with \"Missing NOT OK file\"\n"
       "@/dormast/conf/kavrel.ini:2: error: cannot open the users file 'beta' of rule 'no.html' "
       "(No such file or directory): its requests end with \"Missing users file\"\n"
       "@/dormast/conf/kavrel.ini:2: warning: key 'no.html' repeats the key of rule 2 (line 1): "
       "this rule is never used\n"
       "@/dormast/conf/kavrel.ini:2: error: the last rule, key 'no.html', has 1 of 4 fields: it "
       "takes its users file, OK page and NOT OK page from rule 2 ('beta', 'users/alpha' and "
       "'ok.html')\n",
       2},
      {"a lone key has empty paths", with_pages({{start_up, "alpha\n"}}), home_args(),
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
       home_args(),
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
       home_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users\n"
       "  OK page:     pages\n"
       "  NOT OK page: gone.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 3 errors, 0 warnings\n",
       "@/dormast/conf/kavrel.ini:1: error: cannot read the users file 'users' of rule 'alpha' "
       "(Is a directory): it denies everyone\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot read the OK page 'pages' of rule 'alpha' (Is a "
       "directory): requests answered with it get no page\n"
       "@/dormast/conf/kavrel.ini:1: error: cannot open the NOT OK page 'gone.html' of rule "
       "'alpha' (No such file or directory): its requests end with \"Missing NOT OK file\"\n",
       2},
      {"no start-up file",
       {{"homes", "@\n"}},
       home_args(),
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
       home_args(),
       "@/dormast/conf/kavrel.ini: 0 rules, 0 errors, 1 warning\n",
       "@/dormast/conf/kavrel.ini: warning: the start-up file holds no rule: every request ends "
       "with \"Missing key\"\n",
       1},
  };
  for (const check_case& c : cases) expect_case(c);
}

TEST(CheckCommand, OverlongKeysAndPaths) {
  const std::string key(68, 'k');
  const std::string path(256, 'p');
  const std::string fits(67, 'f');
  check_case c{
      "over-long",
      with_pages({{start_up, key + " users/alpha ok.html no.html\n" + fits + " " + path +
                                 " ok.html no.html\n"},
                  {"users/alpha", ".lab.example\n"}}),
      home_args(),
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

TEST(CheckCommand, UsersFileTraps) {
  const std::vector<check_case> cases = {
      {"patterns that grant more than they seem to",
       with_pages({{start_up, "alpha users/alpha ok.html no.html\n"},
                   {"users/alpha",
                    "# allowed hosts\n10.1.\n.lab.example pc7.lab.example\nab\n192.168.1.1\n"
                    ".lab.example\n"}}),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/alpha (9 patterns)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 1 rule, 0 errors, 8 warnings\n",
       "users/alpha:1: warning: '# allowed hosts' looks like a comment, but users files have no "
       "comments: its 3 tokens are host patterns\n"
       "users/alpha:1: warning: pattern '#' has only 1 character: it grants every client whose "
       "name or address holds it\n"
       "users/alpha:2: warning: numeric pattern '10.1.' also matches inside longer numbers: it "
       "grants 110.1.2.5\n"
       "users/alpha:3: warning: pattern '.lab.example' is contained in pattern 'pc7.lab.example' "
       "(line 3): it grants every client whose name or address holds 'pc7.lab.example', and "
       "more\n"
       "users/alpha:4: warning: pattern 'ab' has only 2 characters: it grants every client whose "
       "name or address holds it\n"
       "users/alpha:4: warning: pattern 'ab' is contained in pattern '.lab.example' (line 3): it "
       "grants every client whose name or address holds '.lab.example', and more\n"
       "users/alpha:5: warning: numeric pattern '192.168.1.1' also matches inside longer "
       "numbers: it grants 192.168.1.10\n"
       "users/alpha:6: warning: pattern '.lab.example' repeats the pattern of line 3\n",
       1},
      {"an empty users file, shared by two rules",
       with_pages({{start_up, "alpha users/none ok.html no.html beta users/none ok.html no.html"},
                   {"users/none", " \n\n"}}),
       home_args(),
       "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
       "  users file:  users/none (0 patterns)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini:1: rule 2, key 'beta'\n"
       "  users file:  users/none (0 patterns)\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "@/dormast/conf/kavrel.ini: 2 rules, 0 errors, 1 warning\n",
       "users/none: warning: the users file holds no pattern: it denies everyone\n", 1},
  };
  for (const check_case& c : cases) expect_case(c);
}

TEST(CheckCommand, AcceptedHomes) {
  const file_map site_files = {{start_up, "alpha users/alpha ok.html no.html\n"},
                               {"users/alpha", ".lab.example\n"}};
  const std::string listing =
      "@/dormast/conf/kavrel.ini:1: rule 1, key 'alpha'\n"
      "  users file:  users/alpha (1 pattern)\n"
      "  OK page:     ok.html\n"
      "  NOT OK page: no.html\n"
      "@/dormast/conf/kavrel.ini: 1 rule, 1 error, 0 warnings\n";
  file_map elsewhere = with_pages(site_files);
  elsewhere["homes"] = "/srv/elsewhere\n@/\n";
  file_map missing = with_pages(site_files);
  missing.erase("homes");
  file_map long_entries = with_pages(site_files);
  const std::string longest = "/" + std::string(230, 'h');
  long_entries["homes"] = "@\n" + longest + "\n" + longest + "h\n";
  const std::vector<check_case> cases = {
      {"home not accepted", elsewhere, home_args(), listing,
       "@/homes: error: home '@' is not an accepted home: requests that name it use "
       "/dormast/conf/kavrel.ini\n",
       2},
      {"no accepted homes file",
       missing,
       {"--home", "@", "--homes-file", "@/no-homes"},
       listing,
       "@/no-homes: error: home '@' is not an accepted home (cannot open this file: No such file "
       "or directory): requests that name it use /dormast/conf/kavrel.ini\n",
       2},
      {"entries over 231 bytes", long_entries, home_args(), listing,
       "@/homes:3: error: accepted home '" + longest +
           "...' is 232 bytes, over the 231 an accepted home may have: it is never accepted\n",
       2},
  };
  for (const check_case& c : cases) expect_case(c);
}

TEST(CheckCommand, OverlongHomeGivesOverlongStartUpPath) {
  temp_dir dir;
  std::string home = dir.path() + "/" + std::string(240 - dir.path().size(), 'h');
  std::string full = home + "/" + start_up;
  run_result r = run_program(check_program_path(),
                             {.args = {"--home", home, "--homes-file", dir.path() + "/homes"}});
  std::string shown_path = full.substr(0, 255) + "...";
  EXPECT_EQ(r.out, shown_path + ": 0 rules, 2 errors, 0 warnings\n");
  EXPECT_EQ(r.err, dir.path() + "/homes: error: home '" + home +
                       "' is not an accepted home (cannot open this file: No such file or "
                       "directory): requests that name it use /dormast/conf/kavrel.ini\n" +
                       shown_path + ": error: the start-up file's path is " +
                       std::to_string(full.size()) +
                       " bytes, over the 255 a path may have: every request ends with \"Missing "
                       "start-up file\"\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace kavrel_test
