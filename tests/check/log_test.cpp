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
                                line("alpha", "a\", \"b", "Fri Jan 01 00:05:09 1999", false) +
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
            "  'a\", \"b': 1\n");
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
      "or \"Access Denied\"\n";
  const std::string no_date =
      "not a line of the access log: it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'\n";
  const std::string bad_key =
      "not a line of the access log: its key is empty or holds white "
      "space\n";
  EXPECT_EQ(r.err, "kavrel.log:1: warning: " + end + "kavrel.log:2: warning: " + end +
                       "kavrel.log:3: warning: " + no_date +
                       "kavrel.log:5: warning: not a line of the access log: it has no quoted key "
                       "and client\n"
                       "kavrel.log:6: warning: " +
                       bad_key + "kavrel.log:7: warning: " + bad_key +
                       "kavrel.log:8: warning: " + no_date + "kavrel.log:9: warning: " + no_date +
                       "kavrel.log:10: warning: " + end +
                       "kavrel.log:11: warning: not a line of the access log: it is longer than "
                       "any line of the log\n"
                       "kavrel.log: warning: and 1 more line not in the log's format\n");
  EXPECT_EQ(r.status, 1);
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
  "first_date": "Wed Jan 07 12:00:00 1998",
  "last_date": "Fri Jan 01 00:05:09 1999",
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
      "client": "a\", \"b",
      "denied": 1
    }
  ],
  "lines_not_in_format": 1,
  "messages": [
    {
      "file": "kavrel.log",
      "line": 7,
      "severity": "warning",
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
          {"dormast/log/.keep", ""}});
  accept_home(s.dir());
  const std::vector<std::string> clients = {
      "10.1.2.5", "a\", \"b", "", "10.9.9.9", std::string(300, 'c'), "\"Access Denied\""};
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
  EXPECT_EQ(first_line, s.placed("@/dormast/log/kavrel.log: 6 requests, 1 granted, 5 denied\n"));
  EXPECT_NE(r.out.find("  '" + std::string(255, 'c') + "...': 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  '\"Access Denied\"': 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kavrel_test
