// kavrel-check log: summaries of access logs, lines not in the format, and
// the log the request program writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "gzipped.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

// Joins the fields just as given, with '", "' between them, and ends the line with a newline.
// Nothing is escaped, so a quote in a client lands raw in the log, and a test that wants a "\xNN"
// escape must spell out the backslash itself, as SeparatorsAndEscapes does. Tests that need a
// broken line either change the result or build the text by hand.
std::string line(const std::string& key, const std::string& client, const std::string& date,
                 bool granted) {
  return "\"" + key + "\", \"" + client + "\", \"" + date + "\", \"Access " +
         (granted ? "Granted" : "Denied") + "\"\n";
}

// Six lines that Summary, HtmlPage and Json share, so a change here moves the counts in three
// tests. Two are granted (the first and the last) and four denied. The dates are out of order on
// purpose of the checks on first and last date, one line has question marks for its date, one
// client is empty, and one holds a quote and a comma without forming the separator.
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
            "1 request without a date\n"
            "by key:\n"
            "  'alpha': 3 requests, 2 granted, 1 denied\n"
            "  'beta': 3 requests, 0 granted, 3 denied\n"
            "most often denied:\n"
            "  '10.9.9.9': 2\n"
            "  '': 1\n"
            "  'a\"b, c': 1\n");
  // A line whose date is question marks is in the format: it is told in the summary, gives no
  // warning and leaves the status at 0.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Each line not in the format is told with its reason, the first ten one
// by one and the rest counted; the one line in the format among them is
// read. A reason of "" marks that line.
TEST(Log, LinesNotInTheFormat) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  // The reasons are spelled once here because several rows share them. A row can break the format
  // in one way while the rest of its line is well formed, so the reason shows which check turned
  // it down.
  const std::string end = "it does not end with \"Access Granted\" or \"Access Denied\"";
  const std::string no_date = "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
  const std::string bad_key = "its key is empty or holds white space";
  std::string lower_case_verdict = line("alpha", "x", date, true);
  // Changes the one letter of the verdict, to show that "Access granted" is not taken for "Access
  // Granted". The search finds the verdict because neither the key, the client nor the date holds
  // that word.
  lower_case_verdict[lower_case_verdict.find("Granted")] = 'g';
  // The place of a row is its line number in the log, so the order matters. Row 4 is the good
  // line; the other eleven are bad, and row 12 is the eleventh of them, past the ten that are told
  // one by one. Row 12 must also stay last: it has no newline, so a row after it would run on in
  // the same line.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"garbage\n", end},
      {lower_case_verdict, end},
      {line("alpha", "x", "Tue Apr 7 08:05:09 1998", false), no_date},
      {line("alpha", "x", date, false), ""},
      {"\"alpha\", \"" + date + "\", \"Access Denied\"\n", "it has no quoted key and client"},
      {line("al pha", "x", date, false), bad_key},
      {line("", "x", date, false), bad_key},
      {line("alpha", "x", "Xyz Apr 07 08:05:09 1998", false), no_date},
      {line("alpha", "x", "Tue Apr 32 08:05:09 1998", false), no_date},
      {"\"alpha\", \"x\", \"" + date + "\", \"Access Denied\"\r\n", end},
      {line("alpha", std::string(2000, 'x'), date, false), "it is longer than any line of the log"},
      {"\"alpha\", \"x\", \"Tue", "it has no line end"},
  };
  std::string log, told;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The text is added before the test below can skip the row, because the good line and the bad
    // line past the tenth must still be in the log that is read.
    log += rows[i].first;
    // For the good row the empty reason ends the test early, so bad is not raised. For a bad row
    // it is raised first and then compared: the tenth gives 10 > 10, which is false, and is told;
    // the eleventh gives 11 and is left to the closing message.
    if (rows[i].second.empty() || ++bad > 10) continue;
    told += "kavrel.log:" + std::to_string(i + 1) +
            ": warning: not a line of the access log: " + rows[i].second + " [log-format]\n";
  }
  site s({{"kavrel.log", log}});
  run_result r = s.check({"log", "kavrel.log"});
  // Only the good row feeds the figures, so it is both the first and the last date. The keys and
  // clients of the bad lines, 'al pha' among them, appear nowhere in the summary.
  EXPECT_EQ(r.out,
            "kavrel.log: 1 request, 0 granted, 1 denied, 11 lines not in the log's format\n"
            "dates: Tue Apr 07 08:05:09 1998 to Tue Apr 07 08:05:09 1998\n"
            "by key:\n"
            "  'alpha': 1 request, 0 granted, 1 denied\n"
            "most often denied:\n"
            "  'x': 1\n");
  EXPECT_EQ(r.err, told +
                       "kavrel.log: warning: and 1 more line not in the log's format "
                       "[log-format]\n");
  // Warnings alone give status 1, while the summary is still written in full. Errors such as a log
  // that cannot be opened give 2, as FilesThatGiveNoSummary expects.
  EXPECT_EQ(r.status, 1);
}

// A line whose fields hold the separator is torn (a full disk glued two
// lines) or forged; the "\xNN" escapes the program writes are read back, and
// a backslash that begins none of them stands for itself.
TEST(Log, SeparatorsAndEscapes) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  // Three lines. In the first, the "\x0a" is a backslash and three characters, not a newline, so
  // two whole entries stand in one line. In the second, an entry breaks off after "Access " and
  // another follows it directly. The third is well formed and carries the escapes in its key and
  // client.
  const std::string log =
      "\"k1\", \"x\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\\x0a\"k1\", \"10.1.2.5\", "
      "\"" +
      date + "\", \"Access Granted\"\n" + "\"k1\", \"10.1.2.5\", \"" + date +
      "\", \"Access \"k1\", \"10.1.2.5\", \"" + date + "\", \"Access Granted\"\n" +
      line("k\\x01", "a\\x0d\\x1b[2J\\x7f\\x41\\x00\\\\b", date, false);
  site s({{"kavrel.log", log}});
  run_result r = s.check({"log", "kavrel.log"});
  // How a backslash is shown tells how it was read. "\x0d" comes out with one backslash, so it was
  // turned into its byte and escaped again. "\x41" comes out as "\\x41": it stands for a printable
  // letter, is not an escape the program writes, and its backslash is an ordinary one, shown
  // doubled. For the same reason the two backslashes before the 'b' become four.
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
  // Both lines get the same reason and differ only in their number. The verdict at their end is a
  // good one, so it is the extra separators that turn them down.
  EXPECT_EQ(r.err, "kavrel.log:1: " + torn + "kavrel.log:2: " + torn);
  EXPECT_EQ(r.status, 1);
}

// --html: one self-contained page, the summary on standard output as ever.
TEST(Log, HtmlPage) {
  // The added line brings the count to 7 and gives a key and a client full of characters that mean
  // something in HTML, so the page must escape them in both of its tables.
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
  // The client '<b>&' would leave a raw "<b>" if it were copied into the page unescaped. The check
  // covers the whole page, so the page's own markup must not use that tag either.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);  // nothing fetched from elsewhere
  // Nobody denied: "none" where the table would stand.
  write_file(s.dir() + "/granted.log", line("k", "c", "Fri Jan 09 00:00:00 1998", true));
  // The paragraph takes over the id "denied" from the table, so the two checks that follow look
  // for the paragraph and for the absence of the table.
  r = s.check({"log", "granted.log", "--html", "granted.html"});
  page = read_file(s.dir() + "/granted.html");
  EXPECT_NE(page.find("<h2>Clients denied most</h2>\n<p id=\"denied\">none</p>\n"),
            std::string::npos);
  EXPECT_EQ(page.find("<table id=\"denied\">"), std::string::npos);
  // The folder is not in the site, so opening the page for writing fails. That is an error with
  // the system's reason in the message, and the status is 2 although the log itself was readable.
  r = s.check({"log", "kavrel.log", "--html", "no/such/folder/page.html"});
  EXPECT_EQ(r.err,
            "no/such/folder/page.html: error: cannot write the page (No such file or "
            "directory)\n");
  EXPECT_EQ(r.status, 2);
}

// Every table of the page holds at most 100 rows, the keys of most
// requests first, and counts the rest in a last row; long texts wrap.
TEST(Log, PageTablesAreBounded) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  // "top" gets two requests and each of the 150 other keys one. That makes 151 keys, one of which
  // has to be listed before the rest.
  std::string log = line("top", "c", date, true) + line("top", "c", date, true);
  std::string users;
  for (int i = 0; i < 150; ++i) {
    log += line("k" + std::to_string(i), "c", date, false);
    users += "p" + std::to_string(i) + (i % 3 == 2 ? "\n" : " ");
  }
  site s({{"homes", "@\n"},
          {start_up, "top @/users ok no\n"},
          {"users", users + "c\n"},
          {"ok", "ok\n"},
          {"no", "no\n"},
          {"kavrel.log", log}});
  run_result r = s.check(home_args({"log", "kavrel.log", "--patterns", "--html", "page.html"}));
  EXPECT_EQ(r.status, 0) << r.err;
  std::string page = read_file(s.dir() + "/page.html");
  // Cuts out one table by its id, so that rows of another table are not counted with it. A missing
  // table gives an empty string, which makes the checks below fail with a count of 0 instead of
  // throwing from substr.
  auto table = [&](const std::string& id) {
    std::size_t from = page.find("<table id=\"" + id + "\">");
    return from == std::string::npos ? std::string()
                                     : page.substr(from, page.find("</table>", from) - from);
  };
  // Counts every opening row tag, the heading row and the closing "more" row included. The ++at
  // moves past the tag just found; without it the search would find the same one forever.
  auto rows = [](const std::string& t) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = t.find("<tr", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  std::string keys = table("keys"), patterns = table("patterns");
  // One heading row, 100 keys and the row that counts the rest. Of the 151 keys 51 are left over,
  // and they have one request each, hence "51 requests" in that row.
  EXPECT_EQ(rows(keys), 1u + 100u + 1u);
  EXPECT_NE(keys.find("</tr>\n<tr><td>top</td><td class=\"n\">2</td>"), std::string::npos);
  EXPECT_NE(keys.find("<tr class=\"more\"><td colspan=\"4\">and 51 keys more, not shown (51 "
                      "requests)</td></tr>"),
            std::string::npos)
      << keys;
  // The patterns keep the order of the users file and are not sorted by what they grant. So "c",
  // the last one and the one that grants both requests of "top", falls among the 51 not shown, and
  // the closing row has to carry its 2 requests.
  EXPECT_EQ(rows(patterns), 1u + 100u + 1u);
  EXPECT_NE(patterns.find("<tr class=\"more\"><td colspan=\"8\">and 51 patterns more, not "
                          "shown (2 requests granted)</td></tr>"),
            std::string::npos)
      << patterns;
  EXPECT_NE(page.find("td { max-width: 40em; overflow-wrap: anywhere; }"), std::string::npos);
}

TEST(Log, FilesThatGiveNoSummary) {
  site s({{"empty.log", ""}, {"homes", "@\n"}});
  // An empty log is a valid one: the line of totals is written with zeros, the dates, keys and
  // denied clients are left out, and the status is 0. A log that is missing gives no summary at
  // all and status 2.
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

// The whole output is compared character by character, so a new field, another order or another
// indentation changes this text too. The log is the one of Summary with a bad seventh line. Dates
// take the ISO form here, and the counts must agree with those in Summary.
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
  "undated": 1,
  "keys_exact": true,
  "keys": [
    {
      "key": "alpha",
      "requests": 3,
      "granted": 2,
      "denied": 1,
      "at_most_too_high": 0
    },
    {
      "key": "beta",
      "requests": 3,
      "granted": 0,
      "denied": 3,
      "at_most_too_high": 0
    }
  ],
  "other_keys_at_least": 0,
  "other_requests_at_least": 0,
  "most_denied_exact": true,
  "most_denied": [
    {
      "client": "10.9.9.9",
      "denied": 2,
      "at_most_too_high": 0
    },
    {
      "client": "",
      "denied": 1,
      "at_most_too_high": 0
    },
    {
      "client": "a\"b, c",
      "denied": 1,
      "at_most_too_high": 0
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
  // With --json the warning stands in "messages" with its file, line and code, and standard error
  // stays empty. The status is the same 1 as for the text form.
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
  // Only the first client matches the pattern '10.1.2.', so seven requests give one granted and
  // six denied. The others try the writer: a quote and a comma, an empty name, a name of 300
  // characters, one that looks like a verdict, and one with a tab and an escape character.
  const std::vector<std::string> clients = {
      "10.1.2.5",          "a\"b, c",    "", "10.9.9.9", std::string(300, 'c'),
      "\"Access Denied\"", "a\t\x1b[2Jb"};
  for (const std::string& client : clients) {
    // One run of the program for each client, with the form in the body. CONTENT_LENGTH is taken
    // from the body itself, because its length depends on the path of the site's folder.
    std::string body = "Home=" + s.dir() + "&Key=alpha";
    run_result served = run_kavrel(
        {.env = {"CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_HOST=" + client},
         .body = body,
         .cwd = s.dir()});
    // Stops the test at the first request that fails, since the counts below assume that all seven
    // were served and logged.
    ASSERT_EQ(served.status, 0) << served.out;
  }
  run_result r = s.check(home_args({"log"}));
  // Keeps the newline in the first line. If the output held none, find would give npos, npos + 1
  // would wrap to 0, and the empty string would fail the comparison.
  std::string first_line = r.out.substr(0, r.out.find('\n') + 1);
  EXPECT_EQ(first_line, s.placed("@/dormast/log/kavrel.log: 7 requests, 1 granted, 6 denied\n"));
  // The client of 300 letters is shown as its first 255 and "...". The checks after it show that
  // quotes come through as they are and control characters as "\x09" and "\x1b".
  EXPECT_NE(r.out.find("  '" + std::string(255, 'c') + "...': 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  '\"Access Denied\"': 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  'a\\x09\\x1b[2Jb': 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The log's date form of a time given as seconds from 1970, read as UTC.
std::string log_date(std::time_t when) {
  std::tm parts;
  gmtime_r(&when, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts);
  return text;
}

// Three servers behind a load balancer, each with six months of weekly
// rotated logs (the last week plain, the week before plain as
// delaycompress leaves it, the older ones gzip): one command reads them
// all, with the counts of the uncompressed lines added up, by log too.
TEST(Log, ThreeServersSixMonthsOfRotatedLogs) {
  site s;
  const std::time_t start = 1782864000;  // Wed Jul 01 00:00:00 2026
  const int weeks = 26;
  std::vector<std::string> args = {"log", "--json"};
  std::size_t granted = 0, denied = 0;
  std::vector<std::size_t> per_file;
  for (int server = 0; server < 3; ++server) {
    for (int age = 0; age < weeks; ++age) {
      std::string text;
      std::size_t lines = 0;
      // Age 0 is the newest week and age 25 the one that begins at start, as rotation numbers
      // them. So the files are named on the command line from new to old, and the first date of
      // the summary comes from the last file of server 0.
      std::time_t week = start + static_cast<std::time_t>(weeks - 1 - age) * 7 * 86400;
      // One request each three hours gives 56 lines a week. The servers are shifted by 0, 60 and
      // 120 seconds, which changes no count but makes the latest request that of server 2, at
      // 21:02:00 on the last day.
      for (std::time_t t = week + server * 60; t < week + 7 * 86400; t += 3 * 3600) {
        // The hour moves on by 3 each time, which runs through all four remainders of 4, so one
        // request in four is denied: 14 of the 56 lines in a file.
        bool ok = (t / 3600 + server) % 4 != 0;
        text +=
            line(ok ? "alpha" : "beta", "10.0." + std::to_string(server) + ".9", log_date(t), ok);
        // The conditional yields the variable itself, so the increment goes to one of the two
        // totals. They are added up before the text is compressed and are what the summary must
        // arrive at.
        ++(ok ? granted : denied);
        ++lines;
      }
      std::string name = "web" + std::to_string(server) + "/kavrel.log";
      if (age > 0) name += "." + std::to_string(age);
      // Gives "kavrel.log", "kavrel.log.1" and from then on "kavrel.log.2.gz". The name and the
      // content change together, and the text is compressed after its lines have been counted.
      if (age > 1) {
        name += ".gz";
        text = gzipped(text);
      }
      std::string dir = s.dir() + "/web" + std::to_string(server);
      // Ages start at 0, so the folder of a server is made once and before its first file is
      // written.
      if (age == 0) {
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
      }
      write_file(s.dir() + "/" + name, text);
      // Names and line counts are pushed together and in the same order, so that per_file[i]
      // belongs to args[i + 2], after "log" and "--json".
      args.push_back(name);
      per_file.push_back(lines);
    }
  }
  run_result r = s.check(args);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The two spaces after each newline are part of the check: they are the indentation of the
  // outermost fields, so the totals of a single log, which stand deeper, cannot match.
  EXPECT_NE(r.out.find("\"requests\": " + std::to_string(granted + denied) + ",\n  \"granted\": " +
                       std::to_string(granted) + ",\n  \"denied\": " + std::to_string(denied)),
            std::string::npos)
      << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("\"first_date\": \"2026-07-01T00:00:00\",\n  \"last_date\": "
                       "\"2026-12-29T21:02:00\""),
            std::string::npos)
      << r.out.substr(r.out.rfind("first_date"), 80);
  // Matches the opening fields of the entry of one log. "readable" must be true, so an entry for a
  // log that could not be read does not match and shows up as a missing one in the last check.
  std::regex file_requests(
      "\"file\": \"([^\"]*)\",\n *\"readable\": true,\n *\"compressed\": "
      "(true|false),\n *\"requests\": ([0-9]+)");
  std::size_t i = 0;
  for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), file_requests);
       m != std::sregex_iterator(); ++m, ++i) {
    // Guards the index into args: with more entries than files given, the loop would read past the
    // end. Too few entries are caught after the loop.
    ASSERT_LT(i, args.size() - 2);
    EXPECT_EQ((*m)[1], args[i + 2]);
    EXPECT_EQ((*m)[2], args[i + 2].ends_with(".gz") ? "true" : "false");
    EXPECT_EQ(std::stoul((*m)[3]), per_file[i]) << args[i + 2];
  }
  EXPECT_EQ(i, per_file.size());
}

// Several logs, one of them compressed and one on standard input: the
// summary counts them as one and each on a line of its own.
TEST(Log, SeveralLogsByLog) {
  site s({{"a.log", line("alpha", "10.1.2.5", "Tue Apr 07 08:05:09 1998", true) +
                        line("alpha", "10.9.9.9", "Tue Apr 07 10:00:00 1998", false)},
          {"bad.log", "garbage\n"}});
  write_file(s.dir() + "/b.log.1.gz",
             gzipped(line("beta", "10.9.9.9", "Mon Apr 06 23:00:00 1998", false)));
  // The program is run directly here because it needs a body on its standard input, which "-"
  // stands for in the list of logs.
  run_result r = run_program(check_program_path(),
                             {.args = {"log", "a.log", "b.log.1.gz", "-", "none.log", "bad.log"},
                              .body = line("alpha", "10.1.2.6", "Wed Apr 08 00:00:00 1998", true),
                              .cwd = s.dir()});
  EXPECT_EQ(r.out,
            "5 logs: 4 requests, 2 granted, 2 denied, 1 line not in the log's format\n"
            "by log:\n"
            "  a.log: 2 requests, 1 granted, 1 denied, Tue Apr 07 08:05:09 1998 to Tue Apr 07 "
            "10:00:00 1998\n"
            "  b.log.1.gz (gzip): 1 request, 0 granted, 1 denied, Mon Apr 06 23:00:00 1998 to "
            "Mon Apr 06 23:00:00 1998\n"
            "  -: 1 request, 1 granted, 0 denied, Wed Apr 08 00:00:00 1998 to Wed Apr 08 "
            "00:00:00 1998\n"
            "  bad.log: 0 requests, 0 granted, 0 denied, 1 line not in the log's format, no "
            "dates\n"
            "dates: Mon Apr 06 23:00:00 1998 to Wed Apr 08 00:00:00 1998\n"
            "by key:\n"
            "  'alpha': 3 requests, 2 granted, 1 denied\n"
            "  'beta': 1 request, 0 granted, 1 denied\n"
            "most often denied:\n"
            "  '10.9.9.9': 2\n");
  // The messages follow the order of the arguments, and the one about bad.log shows that reading
  // went on after none.log failed. The error decides the status, 2, over the warning's 1.
  EXPECT_EQ(r.err,
            "none.log: error: cannot open the access log (No such file or directory)\n"
            "bad.log:1: warning: not a line of the access log: it does not end with \"Access "
            "Granted\" or \"Access Denied\" [log-format]\n");
  EXPECT_EQ(r.status, 2);
}

// Past 1000 distinct denied clients the list of those denied most is
// counted in bounded memory and says so; a client denied far more often
// than the others is still found, its count at most its error too high.
TEST(Log, MostDeniedInBoundedMemory) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  std::string log;
  // i / 250 and i % 250 form 3000 different addresses, three times the 1000 that are counted at a
  // time. The frequent client comes after every second one, 1500 times in all, so it has to hold
  // its place while the others push each other out.
  for (int i = 0; i < 3000; ++i) {
    log += line("alpha", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), date,
                false);
    if (i % 2 == 0) log += line("alpha", "192.0.2.77", date, false);
  }
  site s({{"kavrel.log", log}});
  run_result r = s.check({"log", "kavrel.log"});
  std::string list = r.out.substr(r.out.find("most often denied"));
  EXPECT_TRUE(
      list.starts_with("most often denied (approximate: 1000 clients counted at a time; a "
                       "count is at most the amount shown too high):\n"
                       "  '192.0.2.77': "))
      << list;
  // The 14 is the length of the client with its quotes, colon and space, so what is left begins
  // with the count. The 9 further down is the length of "(at most ". A count without that note is
  // exact, and over is 0.
  std::string first = list.substr(list.find("'192.0.2.77': ") + 14);
  first = first.substr(0, first.find('\n'));
  std::size_t count = std::stoul(first);
  std::size_t over = first.find("(at most ") == std::string::npos
                         ? 0
                         : std::stoul(first.substr(first.find("(at most ") + 9));
  // The true number, 1500, must lie between count - over and count. A count may come out too high
  // by no more than its stated error and may not come out too low.
  EXPECT_GE(count, 1500u);
  EXPECT_LE(count - over, 1500u);
  EXPECT_NE(r.out.find("kavrel.log: 4500 requests, 0 granted, 4500 denied\n"), std::string::npos);

  // Every client denied once: none stands out, and the list says so
  // instead of counts that are mostly error.
  log.clear();
  // The same 3000 addresses without the frequent client. The file is written over the old one, and
  // the text and the page must both leave out the list of counts.
  for (int i = 0; i < 3000; ++i) {
    log += line("alpha", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), date,
                false);
  }
  write_file(s.dir() + "/kavrel.log", log);
  r = s.check({"log", "kavrel.log", "--html", "page.html"});
  EXPECT_EQ(r.out.substr(r.out.find("most often denied")),
            "most often denied: no client stands out among the 1000 counted at a time; none is "
            "surely denied more often than another\n");
  EXPECT_NE(read_file(s.dir() + "/page.html").find("<p id=\"denied\">none stands out"),
            std::string::npos);
}

// Past 10000 distinct keys the counts by key are kept in bounded memory:
// the totals stay exact, a key with far more requests than the others is
// still listed (its counts each at most their error too high), and when
// none stands out the text, the JSON and the page say so alike.
TEST(Log, KeysInBoundedMemory) {
  const std::string date = "Tue Apr 07 08:05:09 1998";
  // COUNT keys of one request each, "k0" on; "hot" gets HOT requests,
  // every other one granted, after the first AFTER of them.
  auto log_of = [&](int count, int hot, int after) {
    std::string log;
    for (int i = 0; i < count; ++i) {
      if (i == after) {
        for (int h = 0; h < hot; ++h) log += line("hot", "10.0.0.2", date, h % 2 == 0);
      }
      log += line("k" + std::to_string(i), "10.0.0.1", date, false);
    }
    return log;
  };
  const std::string approximate =
      "by key (approximate: 10000 keys counted at a time; a count is at most the amount shown "
      "too high):\n";
  // The cases go from exactly 10000 keys to one more, and then to a key that comes before the room
  // is full and one that comes after. Each runs twice on the same log, once for the text with the
  // page and once for the JSON, so that the three forms are held to the same facts.
  struct {
    std::string name, log;
    std::string totals, keys;  // the first line; the text from "by key" to "most often"
    std::string json, page;    // found in the JSON and the page
  } cases[] = {
      {"as many keys as the room: all exact", log_of(10000, 0, 0),
       "10000 requests, 0 granted, 10000 denied",
       "by key:\n  'k0': 1 request, 0 granted, 1 denied\n", "\"keys_exact\": true,",
       "<tr class=\"more\"><td colspan=\"4\">and 9900 keys more, not shown (9900 requests)"},
      {"one key past the room, none stands out", log_of(10001, 0, 0),
       "10001 requests, 0 granted, 10001 denied",
       "by key: no key stands out among the 10000 counted at a time; none surely has more "
       "requests than another\n",
       "\"keys_exact\": false,\n  \"keys\": [],\n  \"other_keys_at_least\": 10001,\n  "
       "\"other_requests_at_least\": 10001,",
       "<p id=\"keys\">none stands out: no key surely has more requests than another</p>"},
      {"a key that stands out from the start", log_of(12000, 3000, 0),
       "15000 requests, 1500 granted, 13500 denied",
       approximate + "  'hot': 3000 requests, 1500 granted, 1500 denied\n"
                     "  and at least 10000 keys more, not shown (at least 12000 requests)\n",
       "\"key\": \"hot\",\n      \"requests\": 3000,\n      \"granted\": 1500,\n      "
       "\"denied\": 1500,\n      \"at_most_too_high\": 0",
       "<tr><td>hot</td><td class=\"n\">3000</td><td class=\"n\">1500</td><td "
       "class=\"n\">1500</td><td class=\"n\">0</td></tr>\n<tr class=\"more\"><td "
       "colspan=\"5\">and at least 10000 keys more, not shown (at least 12000 requests)"},
      // Past the room every new key starts from the least count kept,
      // here 1: "hot" may have had one request before, of either verdict.
      {"a key that stands out late", log_of(12000, 3001, 11000),
       "15001 requests, 1501 granted, 13500 denied",
       approximate + "  'hot': 3002 requests, 1502 granted, 1501 denied (each at most 1 too high)\n"
                     "  and at least 10000 keys more, not shown (at least 11999 requests)\n",
       "\"requests\": 3002,\n      \"granted\": 1502,\n      \"denied\": 1501,\n      "
       "\"at_most_too_high\": 1",
       "<td class=\"n\">3002</td><td class=\"n\">1502</td><td class=\"n\">1501</td><td "
       "class=\"n\">1</td></tr>"},
  };
  site s;
  for (const auto& c : cases) {
    write_file(s.dir() + "/kavrel.log", c.log);
    run_result r = s.check({"log", "kavrel.log", "--html", "page.html"});
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_TRUE(r.out.starts_with("kavrel.log: " + c.totals + "\n")) << c.name;
    // Cuts out the part about the keys, from its heading to that of the denied clients. Only its
    // beginning is compared, since in the exact case a long list of keys follows the first one.
    std::size_t from = r.out.find("by key"), to = r.out.find("most often denied");
    std::string keys = r.out.substr(from, to - from);
    EXPECT_EQ(keys.substr(0, c.keys.size()), c.keys) << c.name;
    EXPECT_NE(read_file(s.dir() + "/page.html").find(c.page), std::string::npos) << c.name;
    r = s.check({"log", "kavrel.log", "--json"});
    EXPECT_NE(r.out.find(c.json), std::string::npos) << c.name << r.out.substr(0, 600);
  }
}

// Keys and clients show as UTF-8 where they are, and "\xNN" for the bytes
// that are not (a lone 0xE9, an overlong form, a C1 control), in the text
// and on the page.
TEST(Log, Utf8Texts) {
  // The key holds a valid two-byte letter and an ampersand. The first client ends in a lone byte;
  // the second joins an overlong form, a C1 control and a euro sign. The control is well-formed
  // UTF-8 and is escaped all the same, byte by byte, while the euro sign stays as it is.
  site s({{"kavrel.log", line("Zo\xc3\xab+&Co", "caf\xe9", "Tue Apr 07 08:05:09 1998", false) +
                             line("Zo\xc3\xab+&Co", "\xc0\xaf\xc2\x85\xe2\x82\xac",
                                  "Tue Apr 07 08:05:09 1998", false)}});
  run_result r = s.check({"log", "kavrel.log", "--html", "page.html"});
  EXPECT_EQ(r.out,
            "kavrel.log: 2 requests, 0 granted, 2 denied\n"
            "dates: Tue Apr 07 08:05:09 1998 to Tue Apr 07 08:05:09 1998\n"
            "by key:\n"
            "  'Zo\xc3\xab+&Co': 2 requests, 0 granted, 2 denied\n"
            "most often denied:\n"
            "  'caf\\xe9': 1\n"
            "  '\\xc0\\xaf\\xc2\\x85\xe2\x82\xac': 1\n");
  std::string page = read_file(s.dir() + "/page.html");
  // The letter is kept and only the ampersand is replaced, so escaping for HTML works on top of
  // the escaping of bytes and leaves valid UTF-8 alone.
  EXPECT_NE(page.find("<td>Zo\xc3\xab+&amp;Co</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>caf\\xe9</td>"), std::string::npos);

  // Format controls show as escapes: a right-to-left override would show
  // 'moc.elpmaxe' as 'example.com'.
  const std::vector<std::pair<std::string, std::string>> controls = {
      {"\xe2\x80\xaemoc.elpmaxe", "\\u202emoc.elpmaxe"},
      {"a\xe2\x81\xa6"
       "b\xe2\x81\xa9",
       "a\\u2066b\\u2069"},
      {"\xe2\x80\x8ex\xd8\x9c", "\\u200ex\\u061c"},
      {"\xef\xbb\xbfz\xf3\xa0\x80\x81", "\\ufeffz\\U000e0001"},
      {"\xe2\x80\xa8", "\\u2028"},
  };
  for (const auto& [client, shown] : controls) {
    write_file(s.dir() + "/controls.log", line("k", client, "Tue Apr 07 08:05:09 1998", false));
    r = s.check({"log", "controls.log", "--html", "controls.html"});
    EXPECT_NE(r.out.find("  '" + shown + "': 1\n"), std::string::npos) << shown << r.out;
    page = read_file(s.dir() + "/controls.html");
    EXPECT_NE(page.find("<td>" + shown + "</td>"), std::string::npos) << shown;
    // Looks through the whole page, so the raw characters may not turn up outside the table
    // either.
    EXPECT_EQ(page.find(client), std::string::npos) << shown;
  }
}

// The numbers of the chart's bars, and what the page says beside them.
struct chart_reading {
  std::string heading;  // "Requests per ..."
  // A bar counts once although it has a granted and a denied part. in_bars adds up the requests of
  // both parts, and outlying adds up those listed in the table of far dates, so the two sums
  // together should be the requests in the log.
  std::size_t bars = 0, in_bars = 0, outlying = 0;
  std::vector<std::string> date_ticks, count_ticks;
};

// Reads the figures back out of the page's markup, so a change to the class names, the attributes
// or their order there must be made here too. What the page lacks leaves its field empty or 0. The
// texts are copied into the result, so the page may be a temporary, as it is in the one call.
chart_reading read_chart(const std::string& page) {
  chart_reading c;
  std::smatch m;
  if (std::regex_search(page, m, std::regex("<h2>(Requests per [^<]*)</h2>"))) c.heading = m[1];
  std::regex count("<rect class=\"(granted|denied)\" data-count=\"([0-9]+)\"");
  for (auto i = std::sregex_iterator(page.begin(), page.end(), count); i != std::sregex_iterator();
       ++i) {
    // The comparison adds 1 for the granted part and 0 for the denied one. This relies on a
    // granted rectangle in each bar, also where its count is 0: the case before 1970 has 18
    // requests in 171 bars.
    c.bars += (*i)[1] == "granted";
    c.in_bars += std::stoul((*i)[2]);
  }
  std::regex outlying("<tr><td>[^<]*</td><td class=\"n\">([0-9]+)</td><td class=\"n\">([0-9]+)");
  std::size_t table = page.find("<table id=\"outlying\">");
  if (table != std::string::npos) {
    // Narrows the search to this one table, because rows in the table of keys have the same shape
    // of a text and two numbers and would be added in as well.
    std::string rows = page.substr(table, page.find("</table>", table) - table);
    for (auto i = std::sregex_iterator(rows.begin(), rows.end(), outlying);
         i != std::sregex_iterator(); ++i) {
      c.outlying += std::stoul((*i)[1]) + std::stoul((*i)[2]);
    }
  }
  // The text anchor tells the axes apart: labels of the count axis end at their position, those of
  // the date axis are centred on it.
  std::regex tick(
      "<text class=\"tick\" x=\"[0-9.]+\" y=\"([0-9.]+)\" text-anchor=\"(end|middle)"
      "\">([^<]*)</text>");
  for (auto i = std::sregex_iterator(page.begin(), page.end(), tick); i != std::sregex_iterator();
       ++i) {
    ((*i)[2] == "end" ? c.count_ticks : c.date_ticks).push_back((*i)[3]);
  }
  return c;
}

// The chart shows the whole period in bars of a minute, an hour, a day, a
// week or a month, whichever keep it readable; it labels both axes; dates
// far from the rest are shown apart; the bars and those add up to the
// requests of the summary.
TEST(Log, ChartOfTheWholePeriod) {
  struct {
    std::string name;
    std::time_t from;
    std::time_t step;
    std::size_t count;
    std::vector<std::string> outlying;  // dates of lines far from the rest
    std::string heading;
    // Empty bars count too. In the case before 1970 the 18 lines span 17 * 600 seconds, or 170
    // minutes, which gives 171 bars. In the case of three years the first bar begins on Monday
    // 2022-12-26, before the first request on Sunday, and 157 weeks later the last one begins: 158
    // bars.
    std::size_t bars;
    std::vector<std::string> date_ticks;
  } cases[] = {
      {"one hour",
       1797822000,  // Mon Dec 21 03:00:00 2026
       60,
       60,
       {},
       "Requests per minute, 2026-12-21 03:00 to 2026-12-21 03:59 (green granted, red denied)",
       60,
       {"2026-12-21 03:00", "2026-12-21 03:15", "2026-12-21 03:30", "2026-12-21 03:45",
        "2026-12-21 04:00"}},
      {"two days",
       1797724800,  // Sun Dec 20 00:00:00 2026
       1800,
       96,
       {},
       "Requests per hour, 2026-12-20 00:00 to 2026-12-21 23:00 (green granted, red denied)",
       48,
       {"2026-12-20 00:00", "2026-12-20 12:00", "2026-12-21 00:00", "2026-12-21 12:00",
        "2026-12-22 00:00"}},
      {"three years, with a clock set to 9999 and one to 1969",
       1672531200,  // Sun Jan 01 00:00:00 2023
       86400,
       1095,
       {"Fri Dec 31 23:59:59 9999", "Wed Dec 31 22:00:00 1969"},
       "Requests per week, 2022-12-26 to 2025-12-29 (green granted, red denied)",
       158,
       {"2023-01", "2023-04", "2023-07", "2023-10", "2024-01", "2024-04", "2024-07", "2024-10",
        "2025-01", "2025-04", "2025-07", "2025-10", "2026-01"}},
      {"before 1970",
       -7200,  // Wed Dec 31 22:00:00 1969
       600,
       18,
       {},
       "Requests per minute, 1969-12-31 22:00 to 1970-01-01 00:50 (green granted, red denied)",
       171,
       {"1969-12-31 22:00", "1969-12-31 22:30", "1969-12-31 23:00", "1969-12-31 23:30",
        "1970-01-01 00:00", "1970-01-01 00:30"}},
  };
  for (const auto& c : cases) {
    std::string log;
    // The lines are evenly spaced and one in three is denied, so both parts of the bars are in
    // use. The index is cast to time_t to keep the sum signed, as from may lie before 1970.
    for (std::size_t i = 0; i < c.count; ++i) {
      log += line("alpha", "10.0.0." + std::to_string(i % 7),
                  log_date(c.from + c.step * static_cast<std::time_t>(i)), i % 3 != 0);
    }
    // The far dates are added at the end of the log, out of order, and one of them lies before the
    // period and one after it. Neither may stretch the chart.
    for (const std::string& date : c.outlying) log += line("alpha", "x", date, false);
    site s({{"kavrel.log", log}});
    run_result r = s.check({"log", "kavrel.log", "--html", "page.html"});
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    chart_reading chart = read_chart(read_file(s.dir() + "/page.html"));
    EXPECT_EQ(chart.heading, c.heading) << c.name;
    EXPECT_EQ(chart.bars, c.bars) << c.name;
    // No request may be lost or counted twice between the bars and the table of far dates. The
    // next check then fixes how many belong in the table, so that the sum cannot come out right
    // with the wrong share.
    EXPECT_EQ(chart.in_bars + chart.outlying, c.count + c.outlying.size()) << c.name;
    EXPECT_EQ(chart.outlying, c.outlying.size()) << c.name;
    EXPECT_EQ(chart.date_ticks, c.date_ticks) << c.name;
    EXPECT_GE(chart.count_ticks.size(), 2u) << c.name;
    EXPECT_EQ(chart.count_ticks.front(), "0") << c.name;
  }
}

// With nothing to draw, one paragraph takes the place of the chart and of the tables. An empty log
// is no error for the page either, so the status stays 0.
TEST(Log, PageOfAnEmptyLog) {
  site s(file_map{{"kavrel.log", ""}});
  run_result r = s.check({"log", "kavrel.log", "--html", "page.html"});
  EXPECT_EQ(r.status, 0);
  std::string page = read_file(s.dir() + "/page.html");
  EXPECT_NE(page.find("<p id=\"no-requests\">no requests in this log</p>"), std::string::npos);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);
}

// --patterns: the requests that each pattern grants with the files as they
// are now (the first that decides, so a repeated pattern grants none), the
// patterns that grant none, and the denied clients with the pattern that
// comes nearest.
TEST(Log, Patterns) {
  // Two dates, so that the period of a pattern is seen to run from its first to its last request.
  const std::string date = "Tue Apr 07 08:05:09 1998", later = "Wed Apr 08 09:00:00 1998";
  site s({{"homes", "@\n"},
          {start_up, "alpha @/members ok no\nbeta @/none ok no\n"},
          {"members", "10.1.2.\n10.9. lab.example.org\n10.1.2.\n"},
          {"none", "nobody.example\n"},
          {"ok", "ok\n"},
          {"no", "no\n"},
          {"kavrel.log",
           line("alpha", "10.1.2.5", date, true) + line("alpha", "10.1.2.6", later, true) +
               line("alpha", "10.1.3.6", date, false) + line("alpha", "10.1.3.6", date, false) +
               line("alpha", "h.lab2.example.org", date, false) +
               line("alpha", "192.0.2.1", date, false) + line("gamma", "10.1.2.5", date, false)}});
  run_result r = s.check(home_args({"log", "kavrel.log", "--patterns"}));
  std::string patterns = r.out.substr(r.out.find("patterns, as"));
  EXPECT_EQ(patterns,
            s.placed("patterns, as the files under '@/dormast/conf/kavrel.ini' grant now:\n"
                     "rule 1, key 'alpha', users file '@/members':\n"
                     "  line 1 '10.1.2.': 2 requests, " +
                     date + " to " + later +
                     "\n"
                     "  line 2 '10.9.': none\n"
                     "  line 2 'lab.example.org': none\n"
                     "  line 3 '10.1.2.': none\n"
                     "  denied: 4 requests\n"
                     "rule 2, key 'beta', users file '@/none':\n"
                     "  line 1 'nobody.example': none\n"
                     "  denied: 0 requests\n"
                     "requests no pattern decides now:\n"
                     "  \"Missing key\": 1 request\n"
                     "patterns that granted no request (candidates to remove): 4\n"
                     "  @/members:2: '10.9.'\n"
                     "  @/members:2: 'lab.example.org'\n"
                     "  @/members:3: '10.1.2.'\n"
                     "  @/none:1: 'nobody.example'\n"
                     "denied most often, with the pattern nearest to granting them:\n"
                     "  '10.1.3.6', key 'alpha': 2; nearest '10.1.2.' (@/members:1), sharing "
                     "'10.1.'\n"
                     "  '192.0.2.1', key 'alpha': 1\n"
                     "  'h.lab2.example.org', key 'alpha': 1; nearest 'lab.example.org' "
                     "(@/members:2), sharing '.example.org'\n"));
  EXPECT_EQ(r.status, 0) << r.err;

  // A candidate to remove is one that grants nobody now; the page lists
  // the same as rows marked unused.
  r = s.check(home_args({"log", "kavrel.log", "--patterns", "--html", "page.html"}));
  std::string page = read_file(s.dir() + "/page.html");
  std::size_t unused = 0;
  // Counts the marked rows, which must be as many as the 4 candidates in the text. The ++at goes
  // past the match just found.
  for (std::size_t at = 0; (at = page.find("<tr class=\"unused\">", at)) != std::string::npos;
       ++at) {
    ++unused;
  }
  EXPECT_EQ(unused, 4u);
  EXPECT_NE(page.find("<table id=\"denied-nearest\">"), std::string::npos);

  // The same facts in JSON.
  r = s.check(home_args({"log", "kavrel.log", "--patterns", "--json"}));
  // Starts at the object of the patterns, so that fields of the same name earlier in the JSON
  // cannot match. The raw strings below span several lines, so their indentation is checked with
  // them.
  std::string json = r.out.substr(r.out.find("\"patterns\": {"));
  EXPECT_NE(json.find(R"("pattern": "10.1.2.",
            "line": 1,
            "granted": 2,
            "first_date": "1998-04-07T08:05:09",
            "last_date": "1998-04-08T09:00:00")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("not_decided": [
      {
        "ending": "\"Missing key\"",
        "requests": 1
      }
    ])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("nearest": {
          "pattern": "10.1.2.",
          "line": 1,
          "shared": "10.1."
        })"),
            std::string::npos)
      << json;
}

// A line may hold several patterns: the credit goes to the one that
// decides, the first in the file's order within a line as across lines,
// and the others are candidates to remove.
TEST(Log, PatternsSharingALine) {
  struct row {
    std::string name, users, client, credits;  // each pattern: line, text, requests
  };
  // A pattern matches when it occurs in the client, as 'l' in "example", and also when the client
  // occurs in it, as "a" in 'ab'. In that second row 'ab' therefore takes the request, though two
  // later patterns equal the client exactly. In the last row no pattern matches, so the log's
  // "Granted" earns no credit.
  const std::vector<row> rows = {
      {"the shorter second", "la l\n", "example", "1 la 0|1 l 1"},
      {"the client inside the first", "ab a\na\n", "a", "1 ab 1|1 a 0|2 a 0"},
      {"a repeat on the line", "q l l\n", "example", "1 q 0|1 l 1|1 l 0"},
      {"tabs between them", "exam\tple\nexample\n", "example", "1 exam 1|1 ple 0|2 example 0"},
      {"the middle of a later line", "zzz\nq example ex\n", "example",
       "1 zzz 0|2 q 0|2 example 1|2 ex 0"},
      {"none decides", "ab cd\n", "example", "1 ab 0|1 cd 0"},
  };
  for (const row& t : rows) {
    site s({{"homes", "@\n"},
            {start_up, "k @/users ok no\n"},
            {"users", t.users},
            {"ok", "ok\n"},
            {"no", "no\n"},
            {"kavrel.log", line("k", t.client, "Tue Apr 07 08:05:09 1998", true)}});
    run_result r = s.check(home_args({"log", "kavrel.log", "--patterns"}));
    std::string expected;
    std::size_t from = 0;
    // Turns the notation into the text of the report. The last entry has no '|' after it, so min
    // puts its end at the end of the string, and from then steps past it and ends the loop.
    while (from < t.credits.size()) {
      std::size_t end = std::min(t.credits.find('|', from), t.credits.size());
      std::string one = t.credits.substr(from, end - from);
      // The first and the last space bound the pattern. In "1 la 0" they are at 1 and 4, so the
      // pattern is the 2 characters from position 2.
      std::size_t a = one.find(' '), b = one.rfind(' ');
      expected += "  line " + one.substr(0, a) + " '" + one.substr(a + 1, b - a - 1) + "': " +
                  (one.substr(b + 1) == "0" ? std::string("none")
                                            : "1 request, Tue Apr 07 08:05:09 1998 to Tue Apr 07 "
                                              "08:05:09 1998") +
                  "\n";
      from = end + 1;
    }
    // Skips the heading line of the rule and compares what stands between it and the "denied"
    // line, so that a missing, added or reordered pattern is noticed as well.
    std::size_t at = r.out.find("users file");
    ASSERT_NE(at, std::string::npos) << t.name << r.out;
    at = r.out.find('\n', at) + 1;
    EXPECT_EQ(r.out.substr(at, r.out.find("  denied", at) - at), expected) << t.name;
    EXPECT_EQ(r.status, 0) << t.name << r.err;
  }
}

// replay reads its logs as log does: several, gzip and standard input,
// merged by date.
TEST(Log, ReplayOfSeveralLogs) {
  site s({{start_up, "alpha @/users ok no\n"},
          {"users", "10.1.2.\n"},
          {"ok", "ok\n"},
          {"no", "no\n"}});
  write_file(s.dir() + "/old.log.2.gz",
             gzipped(line("alpha", "10.9.9.9", "Mon Apr 06 23:00:00 1998", true)));
  run_result r = run_program(check_program_path(),
                             {.args = {"replay", "old.log.2.gz", "-", "--home", s.dir()},
                              .body = line("alpha", "10.1.2.5", "Tue Apr 07 08:05:09 1998", false),
                              .cwd = s.dir()});
  // The changes are grouped by their direction, so the later request stands first here. Both logs
  // count toward the one total.
  EXPECT_EQ(r.out, s.placed("2 logs: 2 requests replayed against the configuration of '@': 2 "
                            "would change\n"
                            "denied -> granted:\n"
                            "  key 'alpha', client '10.1.2.5': 1 request, Tue Apr 07 08:05:09 "
                            "1998\n"
                            "granted -> denied:\n"
                            "  key 'alpha', client '10.9.9.9': 1 request, Mon Apr 06 23:00:00 "
                            "1998\n"));
  EXPECT_EQ(r.err, "");
  // Status 1 tells that some verdicts would change. It comes without any message on standard
  // error.
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kavrel_test
