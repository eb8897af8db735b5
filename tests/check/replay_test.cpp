// kavrel-check replay: a log written by the request program, decided again
// against an edited copy of its site, and every change it lists held to
// what the request program answers from that copy.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "check/replay_listing.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

const file_map pages = {{"ok.html", "<p>granted</p>\n"}, {"no.html", "<p>denied</p>\n"}};

file_map site_files(const std::string& start_up_text, const std::string& users) {
  file_map files = pages;
  files[start_up] = start_up_text;
  files["users"] = users;
  files["dormast/log/.keep"] = "";
  return files;
}

// The reply of the request program to `key` from `client`, for the home.
run_result request(const std::string& home, const std::string& key, const std::string& client) {
  std::string body = "Home=" + home + "&Key=" + key;
  return run_kavrel(
      {.env = {"CONTENT_TYPE=application/x-www-form-urlencoded",
               "CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_HOST=" + client},
       .body = body,
       .cwd = home});
}

// How the request program's reply ends, in replay's words.
std::string outcome(const run_result& r) {
  if (r.out == header() + "<p>granted</p>\n") return "granted";
  if (r.out == header() + "<p>denied</p>\n") return "denied";
  std::size_t at = r.out.find("<H1>");
  if (at == std::string::npos) return "?";
  return r.out.substr(at + 4, r.out.find("</H1>") - at - 4);
}

TEST(Replay, ChangesOfAnEditedCopyAreWhatTheRequestProgramAnswers) {
  site live(site_files("alpha users ok.html no.html\nbeta users ok.html no.html\n", "10.1.2.\n"));
  accept_home(live.dir());
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"alpha", "10.1.2.5"}, {"alpha", "10.9.9.9"}, {"beta", "10.1.2.7"},
      {"beta", "10.1.2.7"},  {"alpha", "10.1.2.6"}, {"beta", "10.9.9.9"}};
  for (const auto& [key, client] : requests) ASSERT_EQ(request(live.dir(), key, client).status, 0);
  const std::string log = live.dir() + "/dormast/log/kavrel.log";

  // The copy: beta is gone, 10.9.9. is let in and of 10.1.2. only 10.1.2.5.
  site copy(site_files("alpha users ok.html no.html\n", "10.9.9.\n10.1.2.5\n"));
  run_result r = copy.check({"replay", log, "--home", "@"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(log + ": 6 requests replayed against the configuration of '" +
                                copy.dir() + "': 5 would change\n"))
      << r.out;
  EXPECT_NE(r.out.find("granted -> Missing key:\n  key 'beta', client '10.1.2.7': 2 requests, "),
            std::string::npos)
      << r.out;
  std::vector<listed_change> changes = changes_of(r.out);
  ASSERT_EQ(changes.size(), 4u) << r.out;
  accept_home(copy.dir());
  for (const listed_change& c : changes) {
    EXPECT_EQ(outcome(request(copy.dir(), c.key, c.client)), c.to) << c.key << " " << c.client;
  }
  // The request that does not change.
  EXPECT_EQ(outcome(request(copy.dir(), "alpha", "10.1.2.5")), "granted");

  // Against the site itself nothing changes; --since leaves out what came before.
  r = live.check({"replay", log, "--home", "@"});
  EXPECT_NE(r.out.find(": 6 requests replayed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": 0 would change\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  r = copy.check({"replay", log, "--home", "@", "--since", "9999-01-01"});
  EXPECT_NE(r.out.find(": 0 requests replayed"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0);
  r = copy.check({"replay", "none.log", "--home", "@"});
  EXPECT_EQ(r.err, "none.log: error: cannot open the access log (No such file or directory)\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Replay, Json) {
  site s(site_files("alpha users ok.html no.html\n", "10.9.9.\n"));
  temp_dir logs;
  std::string log =
      logs.write("kavrel.log",
                 "\"alpha\", \"10.1.2.5\", \"Tue Apr 07 08:05:09 1998\", \"Access Granted\"\n"
                 "\"alpha\", \"10.1.2.5\", \"Wed Apr 08 08:05:09 1998\", \"Access Granted\"\n");
  run_result r = s.check({"replay", log, "--home", "@", "--json"});
  EXPECT_EQ(r.out, s.placed(R"({
  "command": "replay",
  "log": ")" + log + R"(",
  "home": "@",
  "requests": 2,
  "changed": 2,
  "changes": [
    {
      "from": "granted",
      "to": "denied",
      "key": "alpha",
      "client": "10.1.2.5",
      "requests": 2,
      "first_date": "1998-04-07T08:05:09",
      "last_date": "1998-04-08T08:05:09"
    }
  ],
  "unlisted": 0,
  "as_user_passed": null,
  "messages": [],
  "errors": 0,
  "warnings": 0,
  "status": 1
}
)"));
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kavrel_test
