// kavrel-check explain, on its own and side by side with the request
// program, which must answer every request the way explain says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// The tests cite rules and patterns by number and line, so add new ones at the end. Six rules
// stand here in order, with alpha as both 1 and 3. "# hosts" gives two patterns, '#' and 'hosts';
// the pattern in users/long has 301 bytes, more than the 255 a client may have; gamma's NOT OK
// page is the folder users, which opens but cannot be read. The .keep entry makes the log's folder
// without a log in it.
const file_map explain_site = {
    {"homes", "@\n"},
    {"dormast/log/.keep", ""},
    {start_up,
     "alpha users/alpha ok.html no.html\nbeta users/gone ok.html no.html\n"
     "alpha users/other ok.html no.html\ngamma users/alpha ok.html users\n"
     "delta users/long ok.html no.html\na\\b users/alpha ok.html no.html\n"},
    {"users/long", "x" + std::string(300, 'y') + "\n"},
    {"users/alpha", "# hosts\n.lab.example\npc7.lab.example\n10.1.2.\n"},
    {"users/other", "10.9.9.9\n"},
    {"ok.html", "<p>granted</p>\n"},
    {"no.html", "<p>denied</p>\n"},
};

// The opening lines shared by the reports on rule 1. The '@' stays in the expected text until
// placed() puts in the site's directory.
const std::string alpha_rule =
    "home: '@' (accepted)\n"
    "start-up file: @/dormast/conf/kavrel.ini\n"
    "rule: 1, key 'alpha', at @/dormast/conf/kavrel.ini:1\n"
    "  users file:  users/alpha\n"
    "  OK page:     ok.html\n"
    "  NOT OK page: no.html\n";

// Builds the whole report for a request that rule 1 decides. granted picks the decision, the page
// and the closing words of the log line together, so a case cannot mix them; client goes into the
// log line and shown_client into the "client:" line.
std::string decided(const std::string& client, const std::string& shown_client, bool granted,
                    const std::string& reason) {
  return alpha_rule + "client: '" + shown_client + "'\n" +
         (granted ? "decision: granted: " : "decision: denied: ") + reason + "\n" +
         (granted ? "reply: the OK page ok.html\n" : "reply: the NOT OK page no.html\n") +
         "log line: \"alpha\", \"" + client + "\", \"<date>\", \"" +
         (granted ? "Access Granted" : "Access Denied") +
         "\"\nlog file: @/dormast/log/kavrel.log\n";
}

// The quote before the heading is written here, but the one after it comes with page, as in
// Missing key" for 'zeta', so that text may follow the heading. lines holds the rule's lines, or
// is empty when no rule was found.
std::string error_reply(const std::string& lines, const std::string& page) {
  return "home: '@' (accepted)\nstart-up file: @/dormast/conf/kavrel.ini\n" + lines +
         "reply: the error page \"" + page + "; no log line is written\n";
}

struct explain_case {
  const char* name;
  std::string key;
  std::string client;
  std::string out;
  // 0 for granted, 1 for denied, 2 when the request ends at an error page or its page cannot be
  // read, even though a decision was made.
  int status;
};

TEST(Explain, Decisions) {
  // Matching works both ways: a client is granted when it contains a pattern or when a pattern
  // contains it.
  const std::string no_pattern = "no pattern of users/alpha holds the client or is held by it";
  // One byte over the limit of 255. It is denied whatever the patterns are, and shown as its first
  // 255 bytes and "...".
  const std::string long_client(256, 'c');
  // A key of 68 bytes is shown as its first 67 and "...".
  const std::string long_key(68, 'k');
  const std::vector<explain_case> cases = {
      {"pattern inside the client", "alpha", "pc7.lab.example",
       decided("pc7.lab.example", "pc7.lab.example", true,
               "the client holds the pattern '.lab.example' (users/alpha:2)"),
       0},
      {"client inside the pattern", "alpha", "lab",
       decided("lab", "lab", true, "the pattern '.lab.example' (users/alpha:2) holds the client"),
       0},
      {"a numeric pattern inside a longer number", "alpha", "110.1.2.5",
       decided("110.1.2.5", "110.1.2.5", true,
               "the client holds the pattern '10.1.2.' (users/alpha:4)"),
       0},
      {"a comment-like token is a pattern", "alpha", "#3",
       decided("#3", "#3", true, "the client holds the pattern '#' (users/alpha:1)"), 0},
      {"case counts", "alpha", "PC7.LAB.EXAMPLE",
       decided("PC7.LAB.EXAMPLE", "PC7.LAB.EXAMPLE", false, no_pattern), 1},
      {"the later rule of a repeated key is never used", "alpha", "10.9.9.9",
       decided("10.9.9.9", "10.9.9.9", false, no_pattern), 1},
      {"empty client", "alpha", "", decided("", "", false, "an empty client matches no pattern"),
       1},
      {"over-long client", "alpha", long_client,
       decided(long_client.substr(0, 255) + "...", long_client.substr(0, 255) + "...", false,
               "a client over 255 bytes is always denied"),
       1},
      {"control bytes are shown escaped", "alpha", "a\tb\x1b",
       decided("a\\x09b\\x1b", "a\\x09b\\x1b", false, no_pattern), 1},
      {"missing users file", "beta", "x",
       error_reply("rule: 2, key 'beta', at @/dormast/conf/kavrel.ini:2\n"
                   "  users file:  users/gone\n"
                   "  OK page:     ok.html\n"
                   "  NOT OK page: no.html\n",
                   "Missing users file\" for 'users/gone'"),
       2},
      {"a page that opens but cannot be read", "gamma", "zzz",
       "home: '@' (accepted)\n"
       "start-up file: @/dormast/conf/kavrel.ini\n"
       "rule: 4, key 'gamma', at @/dormast/conf/kavrel.ini:4\n"
       "  users file:  users/alpha\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: users\n"
       "client: 'zzz'\n"
       "decision: denied: " +
           no_pattern +
           "\n"
           "reply: the NOT OK page users, which cannot be read (Is a directory): the reply ends "
           "after its header, with status 255\n"
           "log line: \"gamma\", \"zzz\", \"<date>\", \"Access Denied\"\n"
           "log file: @/dormast/log/kavrel.log\n",
       2},
      {"the log line as the request program writes it", "a\\b", "lab",
       "home: '@' (accepted)\n"
       "start-up file: @/dormast/conf/kavrel.ini\n"
       "rule: 6, key 'a\\\\b', at @/dormast/conf/kavrel.ini:6\n"
       "  users file:  users/alpha\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "client: 'lab'\n"
       "decision: granted: the pattern '.lab.example' (users/alpha:2) holds the client\n"
       "reply: the OK page ok.html\n"
       "log line: \"a\\x5cb\", \"lab\", \"<date>\", \"Access Granted\"\n"
       "log file: @/dormast/log/kavrel.log\n",
       0},
      {"no such key", "zeta", "x", error_reply("", "Missing key\" for 'zeta'"), 2},
      {"keys compare whole", "alph", "x", error_reply("", "Missing key\" for 'alph'"), 2},
      {"over-long key", long_key, "x",
       error_reply("", "Missing key\" for '" + long_key.substr(0, 67) + "...'"), 2},
      {"empty key", "", "x", error_reply("", "Empty or missing key\""), 2},
      {"a pattern longer than any client is shown by its head", "delta", "yyy",
       "home: '@' (accepted)\n"
       "start-up file: @/dormast/conf/kavrel.ini\n"
       "rule: 5, key 'delta', at @/dormast/conf/kavrel.ini:5\n"
       "  users file:  users/long\n"
       "  OK page:     ok.html\n"
       "  NOT OK page: no.html\n"
       "client: 'yyy'\n"
       "decision: granted: the pattern 'x" +
           std::string(254, 'y') +
           "...' (users/long:1) holds the client\n"
           "reply: the OK page ok.html\n"
           "log line: \"delta\", \"yyy\", \"<date>\", \"Access Granted\"\n"
           "log file: @/dormast/log/kavrel.log\n",
       0},
  };
  // The cases share one site, so a case that changed a file would affect those after it.
  site s(explain_site);
  for (const explain_case& c : cases) {
    // After "--" a key or client may begin with '-'. The options that name the home must stand
    // before it, or they would count as words.
    std::vector<std::string> args = home_args({"explain", "--", c.key, c.client});
    run_result r = s.check(args);
    EXPECT_EQ(r.out, s.placed(c.out)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// The log as the request program opens it, after the decision: one it
// cannot write costs the line, a FIFO holds the request at its open.
struct log_case {
  const char* name;
  std::function<void(const site&)> make;  // in a site whose log folder is empty
  std::string road;                       // from the reply on
  // A log that cannot be written leaves the status at 0, as the page is still sent; a log that
  // holds up the request makes it 2.
  int status;
};

TEST(Explain, TheLogAsTheRequestProgramOpensIt) {
  const std::string logged =
      "reply: the OK page ok.html\n"
      "log line: \"alpha\", \"lab\", \"<date>\", \"Access Granted\"\n"
      "log file: @/dormast/log/kavrel.log\n";
  // The returned function runs later, in the loop, so it captures target by value.
  auto link_to = [](const std::string& target) {
    return [target](const site& s) {
      // A failed ASSERT leaves only this function, not the test, so the case still runs after it.
      ASSERT_EQ(symlink(s.placed(target).c_str(), s.path(log_file).c_str()), 0);
    };
  };
  // The two links differ in their target's folder. @/gone does not exist, so no file can be made
  // there and the log line is lost; @/dormast/log exists, so a.log can be made, and the report
  // still names the log by the link's path.
  const std::vector<log_case> cases = {
      {"a log in the making", [](const site&) {}, logged, 0},
      {"a link to a file in a folder that does not exist", link_to("@/gone/kavrel.log"),
       "reply: the OK page ok.html\n"
       "log line: none: the access log @/dormast/log/kavrel.log cannot be written (No such file "
       "or directory)\n",
       0},
      {"a link to a file the log's folder takes", link_to("@/dormast/log/a.log"), logged, 0},
      {"a FIFO", [](const site& s) { ASSERT_EQ(mkfifo(s.path(log_file).c_str(), 0600), 0); },
       "reply: none: the access log '@/dormast/log/kavrel.log' is a FIFO, not a regular file: "
       "the request program's open of it waits for a reader, so every request that reaches a "
       "decision hangs before its log line and its page until a process reads the FIFO, or until "
       "the request program ends itself after 120 seconds on the clock, with no reply\n"
       "log line: none: the request waits at the log's open\n",
       2},
  };
  for (const log_case& c : cases) {
    // Each case needs a fresh site, since they put different things at the same log path and
    // symlink or mkfifo fails when something is already there.
    site s(explain_site);
    c.make(s);
    run_result r = s.check(home_args({"explain", "alpha", "lab"}));
    // The + 1 skips the line break before "reply:". When there is no such line, find returns npos,
    // the sum wraps to 0, and the whole report is compared, so a failure shows all of it.
    std::string road = r.out.substr(std::min(r.out.find("\nreply: ") + 1, r.out.size()));
    EXPECT_EQ(road, s.placed(c.road)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

TEST(Explain, HomeNotAcceptedUsesTheDefaultLocation) {
  file_map files = explain_site;
  // The homes file lists another folder, so the site's own start-up file is passed over although
  // it exists. The expected error relies on the machine having no file at the fixed location.
  files["homes"] = "/srv/other\n";
  site s(files);
  run_result r = s.check(home_args({"explain", "alpha", "lab"}));
  EXPECT_EQ(r.out, s.placed("home: '@', not an accepted home: the default locations are used\n"
                            "start-up file: /dormast/conf/kavrel.ini\n"
                            "reply: the error page \"Missing start-up file\" for "
                            "'/dormast/conf/kavrel.ini'; no log line is written\n"));
  EXPECT_EQ(r.status, 2);
}

// A homes file that is there but cannot be read ends the request at once,
// as the request program does; only a missing one means the fixed location.
TEST(Explain, UnreadableHomesFileEndsTheRequest) {
  file_map files = explain_site;
  // The plain file has to go first: the entry below needs a folder of the same name.
  files.erase("homes");
  files["homes/entry"] = "@\n";  // the homes file is a folder: it opens, and reading it fails
  site s(files);
  run_result r = s.check(home_args({"explain", "alpha", "lab"}));
  // No "start-up file:" line appears, because the request ends before one is chosen.
  EXPECT_EQ(r.out, s.placed("home: '@', the accepted homes file cannot be read\n"
                            "reply: the error page \"Missing start-up file\" for "
                            "'@/homes'; no log line is written\n"));
  EXPECT_EQ(r.status, 2);
  // Without a command the program checks the site, and has to warn of the same outcome on stderr.
  run_result lint = s.check(home_args({}));
  EXPECT_NE(lint.err.find("requests that name it end at the error page \"Missing start-up file\""),
            std::string::npos)
      << lint.err;
}

TEST(Explain, Json) {
  site s(explain_site);
  run_result r = s.check(home_args({"explain", "alpha", "lab", "--json"}));
  // "client_holds_pattern" is false because it is the pattern that contains 'lab'. The log line
  // has quotes of its own, so they are escaped in the JSON; in the raw string those backslashes
  // are literal.
  EXPECT_EQ(r.out, s.placed(R"({
  "command": "explain",
  "key": "alpha",
  "client": "lab",
  "home": "@",
  "home_accepted": true,
  "start_up_file": "@/dormast/conf/kavrel.ini",
  "rule": {
    "number": 1,
    "line": 1,
    "users_file": "users/alpha",
    "ok_page": "ok.html",
    "not_ok_page": "no.html"
  },
  "error_page": null,
  "decision": "granted",
  "reason": "the pattern '.lab.example' (users/alpha:2) holds the client",
  "pattern": {
    "text": ".lab.example",
    "file": "users/alpha",
    "line": 2,
    "client_holds_pattern": false
  },
  "page": "ok.html",
  "page_readable": true,
  "log_line": "\"alpha\", \"lab\", \"<date>\", \"Access Granted\"",
  "log_file": "@/dormast/log/kavrel.log",
  "log_error": null,
  "special_file": null,
  "as_user_passed": null,
  "messages": [],
  "errors": 0,
  "warnings": 0,
  "status": 0
}
)"));
  // Valid UTF-8 reads back as itself; other bytes as U+DC80 to U+DCFF.
  r = s.check(home_args({"explain", "zeta", "\xe9t\xe9 Zo\xc3\xab", "--json"}));
  // A lone byte E9 is not valid UTF-8 and becomes U+DCE9, which is DC00 plus the byte, while C3 AB
  // is the valid form of ë and stays. With no rule found, the members for the rule and the
  // decision are null, but "reason" is an empty string. "errors" counts messages, so it is 0
  // although the status is 2.
  EXPECT_EQ(r.out, s.placed(R"({
  "command": "explain",
  "key": "zeta",
  "client": "\udce9t\udce9 Zoë",
  "home": "@",
  "home_accepted": true,
  "start_up_file": "@/dormast/conf/kavrel.ini",
  "rule": null,
  "error_page": {
    "heading": "Missing key",
    "value": "zeta"
  },
  "decision": null,
  "reason": "",
  "pattern": null,
  "page": null,
  "page_readable": false,
  "log_line": null,
  "log_file": null,
  "log_error": null,
  "special_file": null,
  "as_user_passed": null,
  "messages": [],
  "errors": 0,
  "warnings": 0,
  "status": 2
}
)"));
  EXPECT_EQ(r.status, 2);
}

// The request program's reply to a form with `key`, from `client`.
run_result request(const site& s, const std::string& key, const std::string& client) {
  // The key and the home go into the form without encoding, so neither may contain '&', '%' or
  // '+', which have a meaning there.
  std::string body = "Home=" + s.dir() + "&Key=" + key;
  return run_kavrel(s.request(body, {"REMOTE_HOST=" + client}));
}

// Returns an empty string when the report has no error page, which the comparison below uses to
// tell an unreadable page from an error page.
std::string error_heading(const std::string& explained) {
  std::size_t at = explained.find("reply: the error page \"");
  if (at == std::string::npos) return "";
  // 23 is the length of the text searched for, including its opening quote; the heading runs from
  // there to the next quote.
  at += 23;
  return explained.substr(at, explained.find('"', at) - at);
}

// Traps of the start-up file, each read alike by the two programs.
const std::vector<std::string> trap_start_up_files = {
    "# old rules\nalpha users/alpha ok.html no.html\n",
    "alpha users/alpha ok.html no.html\nbeta users/beta\n",
    "alpha users/alpha ok.html no.html\nalpha users/beta ok.html no.html\nbeta\n",
    "alpha users/alpha ok.html ; no.html\nbeta users/alpha ok.html no.html\n",
    "alpha users/alpha no-such.html no.html beta users/beta ok.html users\n",
    "users/alpha users/alpha ok.html no.html\n",
};

TEST(Explain, AgreesWithTheRequestProgram) {
  // Some of these are keys only because a trap shifts the fields. In the first file "# old rules
  // alpha" becomes rule 1, so '#' is a key, 'rules' is merely its OK page, and 'users/alpha' is
  // the key of rule 2. In the fourth file the ';' makes 'no.html' a key. 'zeta' is in no file.
  const std::vector<std::string> keys = {"alpha", "beta",    "#",   "users/alpha",
                                         "rules", "no.html", "zeta"};
  // 'x' is granted by both users files: it is a pattern of its own in users/beta, and a letter of
  // '.lab.example' in users/alpha. The empty client is denied by both.
  const std::vector<std::string> clients = {
      "pc7.lab.example", "lab", "110.1.2.5", "10.9.9.9", "", "x", "#"};
  // Six files, seven keys and seven clients make 294 requests, and each is put to both programs.
  for (const std::string& start_up_text : trap_start_up_files) {
    site s({{start_up, start_up_text},
            {"users/alpha", "# hosts\n.lab.example\n10.1.2.\n"},
            {"users/beta", "10.9.9.9 x\n"},
            {"ok.html", "<p>granted</p>\n"},
            {"no.html", "<p>denied</p>\n"}});
    // The home is entered in the accepted homes file that explain is given below, so that both
    // programs accept it.
    accept_home(s.dir());
    for (const std::string& key : keys) {
      for (const std::string& client : clients) {
        std::string where = start_up_text + " / " + key + " / " + client;
        // No "--" is used here, so the keys and clients above must not begin with '-'. The rules
        // name their files by relative paths, hence the working folder.
        run_result explained =
            run_program(check_program_path(), {.args = {"explain", key, client, "--home", s.dir(),
                                                        "--homes-file", accepted_homes_file()},
                                               .cwd = s.dir()});
        run_result served = request(s, key, client);
        // Explain's exit status selects what the request program must have sent: 0 the OK page, 1
        // the NOT OK page, and otherwise a reply that ends with status 255.
        switch (explained.status) {
          case 0:
            EXPECT_EQ(served.out, header() + "<p>granted</p>\n") << where;
            break;
          case 1:
            EXPECT_EQ(served.out, header() + "<p>denied</p>\n") << where;
            break;
          default:
            EXPECT_EQ(served.status, 255) << where;
            // The fifth file leads here: key 'beta' with client 'lab' is denied, and its NOT OK
            // page is the folder users.
            if (error_heading(explained.out).empty()) {
              // The page cannot be read: the header alone.
              EXPECT_EQ(served.out, header()) << where;
            } else {
              // Only the heading is compared, as the two programs may present the value after it
              // differently.
              EXPECT_NE(served.out.find("<H1>" + error_heading(explained.out) + "</H1>"),
                        std::string::npos)
                  << where << "\n"
                  << explained.out << served.out;
            }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavrel_test
