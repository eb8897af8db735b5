// kavrel-check log: summaries of access logs, lines not in the format, and
// the log the request program writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/site.hpp"

namespace kavrel_test {
namespace {

std::string line(const std::string& key, const std::string& client, const std::string& date,
                 bool granted) {
  return "\"" + key + "\", \"" + client + "\", \"" + date + "\", \"Access " +
         (granted ? "Granted" : "Denied") + "\"\n";
}

const std::string quoting_log = line("alpha", "10.1.2.5", "Tue Apr 07 08:05:09 1998", true) +
                                line("alpha", "a\"b, c", "Fri Jan 01 00:05:09 1999", false) +
                                line("beta", "", "Mon Mar 02 10:00:00 1998", false) +
                                line("beta", "10.9.9.9", "??? ??? ?? ??:??:?? ????", false) +
                                line("beta", "10.9.9.9", "Wed Jan 07 12:00:00 1998", false) +
                                line("alpha", "10.9.9.9", "Wed Jan 07 12:00:01 1998", true);

TEST(Log, Summary) {
  site s({{"kavrel.log", quoting_log}});
  run_result r = s.check({"log", "kavrel.log"});
  EXPECT_EQ(r.out,
            "kavrel.log: 6 requests, 2 granted, 4 denied\n"
            "dates: Wed Jan 07 12:00:00 1998 to Fri Jan 01 00:05:09 1999\n"
            "by key:\n"
            "  'alpha': 3 requests, 2 granted, 1 denied\n"
            "  'beta': 3 requests, 0 granted, 3 denied\n"
            "most often denied:\n"
            "  '10.9.9.9': 2\n"
            "  '': 1\n"
            "  'a\"b, c': 1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Log, LinesNotInTheFormat) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  std::string lower_case_verdict = line("alpha", "x", date, true);
  lower_case_verdict[lower_case_verdict.find("Granted")] = 'g';
  const std::string log =
      "garbage\n" + lower_case_verdict + line("alpha", "x", "Tue Apr 7 08:05:09 1998", false) +
      line("alpha", "x", date, false) +
      "\"alpha\", \"Tue Apr 07 08:05:09 1998\", \"Access Denied\"\n" +
      line("al pha", "x", date, false) + line("", "x", date, false) +
      line("alpha", "x", "Xyz Apr 07 08:05:09 1998", false) +
      line("alpha", "x", "Tue Apr 32 08:05:09 1998", false) + "\"alpha\", \"x\", \"" + date +
      "\", \"Access Denied\"\r\n" + line("alpha", std::string(2000, 'x'), date, false) +
      "\"alpha\", \"x\", \"Tue";
  site s({{"kavrel.log", log}});
  run_result r = s.check({"log", "kavrel.log"});
  EXPECT_EQ(r.out,
            "kavrel.log: 1 request, 0 granted, 1 denied, 11 lines not in the log's format\n"
            "dates: Tue Apr 07 08:05:09 1998 to Tue Apr 07 08:05:09 1998\n"
            "by key:\n"
            "  'alpha': 1 request, 0 granted, 1 denied\n"
            "most often denied:\n"
            "  'x': 1\n");
  const std::string end =
      "not a line of the access log: it does not end with \"Access Granted\" "
      "or \"Access Denied\" [log-format]\n";
  const std::string no_date =
      "not a line of the access log: it has no date of the form 'Www Mmm dd hh:mm:ss yyyy' "
      "[log-format]\n";
  const std::string bad_key =
      "not a line of the access log: its key is empty or holds white "
      "space [log-format]\n";
  EXPECT_EQ(r.err,
            "kavrel.log:1: warning: " + end + "kavrel.log:2: warning: " + end +
                "kavrel.log:3: warning: " + no_date +
                "kavrel.log:5: warning: not a line of the access log: it has no quoted key "
                "and client [log-format]\n"
                "kavrel.log:6: warning: " +
                bad_key + "kavrel.log:7: warning: " + bad_key + "kavrel.log:8: warning: " +
                no_date + "kavrel.log:9: warning: " + no_date + "kavrel.log:10: warning: " + end +
                "kavrel.log:11: warning: not a line of the access log: it is longer than "
                "any line of the log [log-format]\n"
                "kavrel.log: warning: and 1 more line not in the log's format [log-format]\n");
  EXPECT_EQ(r.status, 1);
}

// A line whose fields hold the separator is torn (a full disk glued two
// lines) or forged; the "\xNN" escapes the program writes are read back, and
// a backslash that begins none of them stands for itself.
TEST(Log, SeparatorsAndEscapes) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  const std::string log =
      "\"k1\", \"x\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\\x0a\"k1\", \"10.1.2.5\", "
      "\"" +
      date + "\", \"Access Granted\"\n" + "\"k1\", \"10.1.2.5\", \"" + date +
      "\", \"Access \"k1\", \"10.1.2.5\", \"" + date + "\", \"Access Granted\"\n" +
      line("k\\x01", "a\\x0d\\x1b[2J\\x7f\\x41\\x00\\\\b", date, false);
  site s({{"kavrel.log", log}});
  run_result r = s.check({"log", "kavrel.log"});
  EXPECT_EQ(r.out,
            "kavrel.log: 1 request, 0 granted, 1 denied, 2 lines not in the log's format\n"
            "dates: Tue Apr 07 08:05:09 1998 to Tue Apr 07 08:05:09 1998\n"
            "by key:\n"
            "  'k\\x01': 1 request, 0 granted, 1 denied\n"
            "most often denied:\n"
            "  'a\\x0d\\x1b[2J\\x7f\\\\x41\\x00\\\\\\\\b': 1\n");
  const std::string torn =
      "warning: not a line of the access log: a field holds the separator '\", \"': the line is "
      "torn or forged [log-format]\n";
  EXPECT_EQ(r.err, "kavrel.log:1: " + torn + "kavrel.log:2: " + torn);
  EXPECT_EQ(r.status, 1);
}

// --html: one self-contained page, the summary on standard output as ever.
TEST(Log, HtmlPage) {
  site s({{"kavrel.log", quoting_log + line("<k>", "<b>&", "Fri Jan 09 00:00:00 1998", false)}});
  run_result r = s.check({"log", "kavrel.log", "--html", "page.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("kavrel.log: 7 requests")) << r.out;
  std::string page = read_file(s.dir() + "/page.html");
  for (const char* part :
       {"<!DOCTYPE html>", "Requests per day", "<svg id=\"chart\"", "<rect class=\"granted\"",
        "<table id=\"keys\">", "<table id=\"denied\">", "<td>&lt;k&gt;</td>",
        "<td>&lt;b&gt;&amp;</td>", "</html>\n"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);  // nothing fetched from elsewhere
  r = s.check({"log", "kavrel.log", "--html", "no/such/folder/page.html"});
  EXPECT_EQ(r.err,
            "no/such/folder/page.html: error: cannot write the page (No such file or "
            "directory)\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Log, FilesThatGiveNoSummary) {
  site s({{"empty.log", ""}, {"homes", "@\n"}});
  run_result r = s.check({"log", "empty.log"});
  EXPECT_EQ(r.out, "empty.log: 0 requests, 0 granted, 0 denied\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  r = s.check({"log", "none.log"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "none.log: error: cannot open the access log (No such file or directory)\n");
  EXPECT_EQ(r.status, 2);

  // Without FILE, the access log below the home.
  r = s.check(home_args({"log"}));
  EXPECT_EQ(r.err, s.placed("@/dormast/log/kavrel.log: error: cannot open the access log (No "
                            "such file or directory)\n"));
  EXPECT_EQ(r.status, 2);
}

TEST(Log, Json) {
  site s({{"kavrel.log", quoting_log + "garbage\n"}});
  run_result r = s.check({"log", "--json", "kavrel.log"});
  EXPECT_EQ(r.out, R"({
  "command": "log",
  "file": "kavrel.log",
  "readable": true,
  "requests": 6,
  "granted": 2,
  "denied": 4,
  "first_date": "1998-01-07T12:00:00",
  "last_date": "1999-01-01T00:05:09",
  "keys": [
    {
      "key": "alpha",
      "granted": 2,
      "denied": 1
    },
    {
      "key": "beta",
      "granted": 0,
      "denied": 3
    }
  ],
  "most_denied": [
    {
      "client": "10.9.9.9",
      "denied": 2
    },
    {
      "client": "",
      "denied": 1
    },
    {
      "client": "a\"b, c",
      "denied": 1
    }
  ],
  "lines_not_in_format": 1,
  "messages": [
    {
      "file": "kavrel.log",
      "line": 7,
      "severity": "warning",
      "code": "log-format",
      "text": "not a line of the access log: it does not end with \"Access Granted\" or \"Access Denied\""
    }
  ],
  "errors": 0,
  "warnings": 1,
  "status": 1
}
)");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// Every line the request program writes is one the summary reads, however
// odd the client.
TEST(Log, ReadsTheLogTheRequestProgramWrites) {
  site s({{start_up, "alpha users ok.html no.html\n"},
          {"users", "10.1.2.\n"},
          {"ok.html", "ok\n"},
          {"no.html", "no\n"},
          {"dormast/log/.keep", ""},
          {"homes", "@\n"}});
  accept_home(s.dir());
  const std::vector<std::string> clients = {
      "10.1.2.5",          "a\"b, c",    "", "10.9.9.9", std::string(300, 'c'),
      "\"Access Denied\"", "a\t\x1b[2Jb"};
  for (const std::string& client : clients) {
    std::string body = "Home=" + s.dir() + "&Key=alpha";
    run_result served = run_kavrel(
        {.env = {"CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_HOST=" + client},
         .body = body,
         .cwd = s.dir()});
    ASSERT_EQ(served.status, 0) << served.out;
  }
  run_result r = s.check(home_args({"log"}));
  std::string first_line = r.out.substr(0, r.out.find('\n') + 1);
  EXPECT_EQ(first_line, s.placed("@/dormast/log/kavrel.log: 7 requests, 1 granted, 6 denied\n"));
  EXPECT_NE(r.out.find("  '" + std::string(255, 'c') + "...': 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  '\"Access Denied\"': 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  'a\\x09\\x1b[2Jb': 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kavrel_test
