// kavrel-check admits and expect, end to end on fixture sites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/files.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

const file_map members_site = {
    {"homes", "@\n"},
    {start_up, "alpha @/members ok no\nbeta @/gone ok no\n"},
    {"members", "# lab\n.lab.example 10.1.2.\n"},
    {"ok", "ok\n"},
    {"no", "no\n"},
};

struct expect_row {
  const char* name;
  // The text of the file passed to expect; its line numbers appear in the expected output.
  std::string expectations;
  // Written with "@" for the site's directory, which placed() fills in before the comparison.
  std::string out, err;
  int status;
};

TEST(Expect, EachFailingLineWithWhatDecidedIt) {
  site s(members_site);
  const std::vector<expect_row> rows = {
      {"all hold",
       "# who must get in\ngrant alpha 10.1.2.5\n\ndeny alpha 10.9.9.9  # a stranger\n"
       "grant alpha pc7.lab.example\n",
       "3 expectations, 0 failing\n", "", 0},
      {"a wrong line", "grant alpha 10.1.2.5\ndeny alpha 110.1.2.5\ngrant alpha 10.1.3.5\n",
       "@/expect:2: deny alpha 110.1.2.5 fails: granted: the client holds the pattern '10.1.2.' "
       "(@/members:2)\n"
       "@/expect:3: grant alpha 10.1.3.5 fails: denied: no pattern of @/members holds the client "
       "or is held by it\n"
       "3 expectations, 2 failing\n",
       "", 1},
      {"an error page", "grant gamma 10.1.2.5\n",
       "@/expect:1: grant gamma 10.1.2.5 fails: the error page \"Missing key\"\n"
       "1 expectation, 1 failing\n",
       "", 1},
      {"a line of another shape", "grant alpha\nallow alpha 10.1.2.5\n",
       "0 expectations, 0 failing\n",
       "@/expect:1: error: a line holds \"grant KEY CLIENT\" or \"deny KEY CLIENT\"\n"
       "@/expect:2: error: a line holds \"grant KEY CLIENT\" or \"deny KEY CLIENT\"\n",
       2},
  };
  for (const expect_row& row : rows) {
    s.write("expect", row.expectations);
    run_result r = s.check(home_args({"expect", "@/expect"}));
    EXPECT_EQ(r.out, s.placed(row.out)) << row.name;
    EXPECT_EQ(r.err, s.placed(row.err)) << row.name;
    EXPECT_EQ(r.status, row.status) << row.name;
  }
}

TEST(Expect, ACandidateThroughTheMap) {
  site live(members_site), candidate(file_map{{"members", "10.1.3.\n"}});
  live.write("expect", "grant alpha 10.1.3.5\ndeny alpha 10.1.2.5\n");
  run_result r = live.check(home_args({"expect", "@/expect"}));
  EXPECT_EQ(r.status, 1) << r.out;
  r = live.check(
      home_args({"expect", "@/expect", "--map", "@/members=" + candidate.dir() + "/members"}));
  EXPECT_EQ(r.out, "2 expectations, 0 failing\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Expect, AsJson) {
  site s(members_site);
  s.write("expect", "deny alpha 110.1.2.5\n");
  run_result r = s.check(home_args({"expect", "@/expect", "--json"}));
  EXPECT_NE(r.out.find(R"("holds": false,)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("pattern": "10.1.2.",)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("pattern_line": 2)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("failing": 1,)"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

// Expectations that cannot be read end in status 2, which keeps them apart from expectations that
// fail, status 1.
TEST(Expect, MissingFile) {
  site s(members_site);
  run_result r = s.check(home_args({"expect", "@/none"}));
  EXPECT_EQ(r.err,
            s.placed("@/none: error: cannot read the expectations (No such file or directory)\n"));
  EXPECT_EQ(r.status, 2);
}

// The first octet may be any that ends in 10, so 10, 110 or 210, and the last octet is free: 3 *
// 256 = 768 addresses. IPv6 has each of them twice, mapped and IPv4-compatible, which makes 1536,
// and a /24 becomes a /120 behind the 96 leading bits. No address is held in the pattern, as it
// has only three octets.
const std::string trailing_dot_text =
    "'10.1.2.' (line 1)\n"
    "  IPv4: 768 addresses, 2^9.58 of 2^32 (1.79e-05%) in 3 blocks: 10.1.2.0/24, 110.1.2.0/24, "
    "210.1.2.0/24\n"
    "    768 hold it, none is held in it; 768 admitted by no pattern before it\n"
    "  IPv6: 1536 addresses, 2^10.58 of 2^128\n"
    "    0 in hex form hold it, 768 IPv4-mapped in 3 blocks: ::ffff:10.1.2.0/120, "
    "::ffff:110.1.2.0/120, ::ffff:210.1.2.0/120, 768 IPv4-compatible in 3 blocks: "
    "::10.1.2.0/120, ::110.1.2.0/120, ::210.1.2.0/120; none is held in it; 1536 admitted by no "
    "pattern before it\n"
    "  names: every name that holds it, such as 'pc7.10.1.2.attacker.example', and the names "
    "inside it, such as '1.2.' and '2.'\n";

TEST(Admits, AUsersFile) {
  site s(file_map{{"users", "10.1.2.\n10.1.2.5\n"}});
  run_result r = s.check({"admits", "users"});
  // The closing quote matters in this search: without it, a longer text that starts with the same
  // address could match.
  std::string second = r.out.substr(r.out.find("'10.1.2.5'"));
  EXPECT_EQ(r.out.substr(0, r.out.find("'10.1.2.5'")), "users file users\n" + trailing_dot_text);
  EXPECT_NE(second.find("34 addresses"), std::string::npos) << second;
  EXPECT_NE(second.find("1 admitted by no pattern before it"), std::string::npos) << second;
  EXPECT_NE(second.find("all 2 patterns of users together:\n  IPv4: 769 addresses"),
            std::string::npos)
      << second;
  // All that 10.1.2.5 admits mapped, 10.1.2. admits before it.
  EXPECT_NE(second.find("none is held in it; 0 admitted by no pattern before it\n"),
            std::string::npos)
      << second;
  EXPECT_NE(second.find("  IPv6: 1536 addresses, 2^10.58 of 2^128\n    0 in hex form, 768 "
                        "IPv4-mapped in 3 blocks: ::ffff:10.1.2.0/120, "),
            std::string::npos)
      << second;
  EXPECT_NE(r.out.find("REMOTE_HOST is set only by Apache"), std::string::npos);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A pattern longer than any name is shown by its first bytes; the
// addresses at its end are still held in it.
TEST(Admits, APatternLongerThanAnyName) {
  site s(file_map{{"users", std::string(300, 'x') + "10.1.2.5\n"}});
  run_result r = s.check({"admits", "users"});
  // The inner find gives the end of the first line and the outer one the end of the second, so
  // exactly two lines are compared.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "users file users\n'" + std::string(255, 'x') + "...' (line 1)\n");
  EXPECT_NE(r.out.find("  IPv4: 2 addresses"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 held in it: 0.1.2.5, 10.1.2.5"), std::string::npos) << r.out;
  // No name is long enough to hold this pattern, so that part of the names line must be absent.
  EXPECT_EQ(r.out.find("every name that holds it"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the names inside it, such as '1.2.5', '2.5' and '5'"), std::string::npos)
      << r.out;
}

// The key's rule leads to the users file. For gamma there is no rule, so there is no file to show
// and the status is 2.
TEST(Admits, TheUsersFileOfAKey) {
  site s(members_site);
  run_result r = s.check(home_args({"admits", "--key", "alpha"}));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), s.placed("users file @/members"));
  EXPECT_NE(r.out.find("'.lab.example' (line 2)"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.err;
  r = s.check(home_args({"admits", "--key", "gamma"}));
  EXPECT_NE(r.err.find("ends at the error page \"Missing key\""), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 2);
}

// Without --key, the users file of each rule is shown. The one that cannot be read still gets its
// heading, does not keep members from being shown, and sets the status to 2.
TEST(Admits, EveryRulesUsersFileAndOneThatCannotBeRead) {
  site s(members_site);
  run_result r = s.check(home_args({"admits"}));
  EXPECT_NE(r.out.find(s.placed("users file @/members\n")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(s.placed("users file @/gone\n")), std::string::npos) << r.out;
  EXPECT_EQ(r.err, s.placed("@/gone: error: cannot read the users file\n"));
  EXPECT_EQ(r.status, 2);
}

TEST(Admits, TheSameFiguresAsJsonAndOnThePage) {
  site s(members_site);
  s.write("kavrel.log",
          "\"alpha\", \"10.1.2.5\", \"Tue Apr 07 08:05:09 1998\", \"Access Granted\"\n");
  run_result r = s.check({"admits", "members", "--json"});
  // The raw string spans several lines, so the order of the fields and their indentation are part
  // of what is tested.
  EXPECT_NE(r.out.find(R"("pattern": "10.1.2.",
          "line": 2,
          "ipv4": {
            "admitted": 768,
            "share": "2^9.58",
            "blocks": 3,
            "first_blocks": [
              "10.1.2.0/24",)"),
            std::string::npos)
      << r.out;
  // The IPv6 totals are quoted strings, since they can reach 2^128, while the mapped count is a
  // plain number.
  EXPECT_NE(r.out.find(R"("ipv6": {
          "admitted": "1536",
          "share": "2^10.58",
          "hex_admitted": "0",
          "mapped": {
            "admitted": 768,)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0) << r.err;
  r = s.check(home_args({"log", "kavrel.log", "--patterns", "--html", "page.html"}));
  std::string page = read_file(s.dir() + "/page.html");
  EXPECT_NE(
      page.find("<td>10.1.2.</td><td class=\"n\">768</td><td>2^9.58</td><td class=\"n\">3</td>"
                "<td>10.1.2.0/24 110.1.2.0/24 210.1.2.0/24</td><td class=\"n\">768</td>"
                "<td class=\"n\">1536</td><td>2^10.58</td><td class=\"n\">1536</td>"),
      std::string::npos)
      << page;
  // A row with the same blocks and IPv6 figures, but with blank cells where the row above has 768
  // and 1536, so that row cannot satisfy this search.
  EXPECT_NE(page.find("<td>10.1.2.0/24 110.1.2.0/24 210.1.2.0/24</td><td></td>"
                      "<td class=\"n\">1536</td><td>2^10.58</td><td></td><td></td></tr>"),
            std::string::npos)
      << page;
}

// The site is empty and the files named do not exist, yet each error is about the arguments: they
// are checked before any file is read.
TEST(Admits, CommandLines) {
  site s;
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"expect"}, "expect needs one FILE of expectations"},
      {{"expect", "a", "b"}, "expect needs one FILE of expectations"},
      {{"admits", "users", "--key", "k"}, "admits takes USERS-FILE... or --key KEY, not both"},
      {{"explain", "k", "c", "--key", "k"}, "--key is an option of admits"},
      {{"admits", "--as", "www-data"}, "--as is an option of the check, explain and replay"},
  };
  for (const auto& [args, error] : rows) {
    run_result r = s.check(args);
    EXPECT_EQ(r.err, "kavrel-check: " + error + "\nTry 'kavrel-check --help'.\n") << args[0];
    EXPECT_EQ(r.status, 2);
  }
}

}  // namespace
}  // namespace kavrel_test
