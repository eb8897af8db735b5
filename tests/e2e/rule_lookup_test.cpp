// Finding the access rule: locations, the start-up file and its errors.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

const std::string ok_reply = header() + "OK page\n";
const std::string no_reply = header() + "NOT OK page\n";

struct lookup_case {
  const char* name;
  std::string start_up;
  std::string key;    // as posted
  std::string reply;  // the whole expected standard output
};

// Start-up files that are empty, only separators or cut by zero bytes:
// faults/broken_files_test.cpp.
TEST(RuleLookup, RulesOfTheStartUpFile) {
  served_site dir;
  dir.write("users", "10.1.");
  dir.write("u2", "10.1.");
  dir.write("ok", "OK page\n");
  dir.write("no", "NOT OK page\n");
  dir.write("ok2", "OK2\n");
  dir.write("no2", "NO2\n");
  const std::string long_key(68, 'k');
  const std::string long_path(256, 'p');
  const std::vector<lookup_case> cases = {
      {"case counts", "Alpha users ok no", "alpha", error_reply(page::missing_key, "alpha")},
      {"whole key", "alpha2 users ok no", "alpha", error_reply(page::missing_key, "alpha")},
      {"found", "alpha users ok no", "alpha", ok_reply},
      {"spans lines", "k1 users\nok1 no1 k2 u2 ok2 no2", "k2", header() + "OK2\n"},
      {"first of two wins", "k users ok no k u2 ok2 no2 junk", "k", ok_reply},
      {"comment shifts groups", "# old rules\nk users ok no", "k",
       error_reply(page::missing_key, "k")},
      // Groups "# old rules k" and "users ok no", the last keeping "k".
      {"comment shifts groups, later key", "# old rules\nk users ok no", "users",
       error_reply(page::missing_not_ok_file, "k")},
      {"short last group inherits", "k1 u1 ok no k2 u2", "k2", ok_reply},
      {"key alone", "k", "k", error_reply(page::missing_users_file, "")},
      {"all files missing", "k nou nook nono", "k", error_reply(page::missing_users_file, "nou")},
      {"ok file missing", "k users nook no", "k", error_reply(page::missing_ok_file, "nook")},
      {"not ok file missing", "k users ok nono", "k",
       error_reply(page::missing_not_ok_file, "nono")},
      {"long rule key never matches", long_key + " users ok no", std::string(67, 'k'),
       error_reply(page::missing_key, std::string(67, 'k'))},
      {"long form key is never cut", std::string(67, 'k') + " users ok no", long_key,
       error_reply(page::missing_key, std::string(67, 'k') + "...")},
      {"key at its room", std::string(67, 'k') + " users ok no", std::string(67, 'k'), ok_reply},
      {"long path is not opened", "k " + long_path + " ok no", "k",
       error_reply(page::missing_users_file, std::string(255, 'p') + "...")},
      {"values are escaped", "k users ok no", "a%3Cb%3E%26%22c%25d",
       error_reply(page::missing_key, "a&lt;b&gt;&amp;&quot;c%d")},
      {"escaped path", "k users <x>&\"% no", "k",
       error_reply(page::missing_ok_file, "&lt;x&gt;&amp;&quot;%")},
  };
  for (const lookup_case& c : cases) {
    dir.set_start_up_file(c.start_up);
    run_result r = dir.post("Key=" + c.key, {"REMOTE_ADDR=10.1.2.3"});
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.reply == ok_reply || c.reply.find("<H1>") == std::string::npos ? 0 : 255)
        << c.name;
  }
  // Only requests that reached a decision are logged.
  std::string lines = dir.log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 5) << lines;
}

TEST(RuleLookup, LocationsBelowAnAcceptedHome) {
  served_site dir;
  const std::string default_missing =
      error_reply(page::missing_start_up_file, "/dormast/conf/kavrel.ini");
  struct {
    const char* name;
    std::string body;
    std::string reply;
  } cases[] = {
      {"no home", "Key=k", default_missing},
      {"home not accepted", "Home=/nowhere&Key=k", default_missing},
      {"accepted home", "Home=" + dir.home() + "/sub&Key=k", ""},
      {"trailing slash", "Home=" + dir.home() + "/sub/&Key=k", ""},
      {"empty later home keeps earlier", "Home=" + dir.home() + "/sub&Home=&Key=k", ""},
  };
  accept_home(dir.home() + "/sub");
  accept_home(dir.home() + "/sub/");
  for (const auto& c : cases) {
    std::string expected = c.reply;
    if (expected.empty()) {
      std::string prefix = c.body.substr(5, c.body.find('&') - 5);
      expected = error_reply(page::missing_start_up_file, prefix + "/dormast/conf/kavrel.ini");
    }
    run_result r = dir.post_raw(c.body);
    EXPECT_EQ(r.out, expected) << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
  }
}

TEST(RuleLookup, TrailingSlashHomeDoublesTheSlash) {
  served_site dir;
  temp_dir other;
  std::string home_with_slash = other.path() + "/";
  accept_home(home_with_slash);
  other.write("dormast/conf/kavrel.ini",
              "k " + dir.home() + "/users " + dir.home() + "/ok " + dir.home() + "/no");
  other.write("dormast/log/.keep", "");
  dir.write("users", "10.1.");
  dir.write("ok", "OK page\n");
  dir.write("no", "NOT OK page\n");
  run_result r = dir.post_raw("Home=" + home_with_slash + "&Key=k", {"REMOTE_ADDR=10.1.2.3"});
  EXPECT_EQ(r.out, ok_reply);
  EXPECT_EQ(r.status, 0);
  std::string log = other.read("dormast/log/kavrel.log");
  ASSERT_FALSE(log.empty());
  std::optional<log_fields> fields = split_log_line(log.substr(0, log.size() - 1));
  ASSERT_TRUE(fields) << log;
  EXPECT_EQ(fields->verdict, "Access Granted");
}

TEST(RuleLookup, AcceptedHomeEntriesOverTheirRoomAreIgnored) {
  served_site dir;
  // 231 bytes is the longest home behind which both locations fit.
  for (std::size_t length : {231u, 232u}) {
    std::string long_home = dir.home() + "/" + std::string(length - dir.home().size() - 1, 'd');
    ASSERT_EQ(long_home.size(), length);
    accept_home(long_home);
    run_result r = dir.post_raw("Home=" + long_home + "&Key=k");
    std::string tried =
        length == 231 ? long_home + "/dormast/conf/kavrel.ini" : "/dormast/conf/kavrel.ini";
    EXPECT_EQ(r.out, error_reply(page::missing_start_up_file, tried)) << length;
  }
}

// An accepted homes file that is there but cannot be read never sends a
// request with a Home to the fixed location: it ends with "Missing start-up
// file" naming the homes file, and nothing is logged anywhere.
TEST(RuleLookup, UnreadableAcceptedHomesFileEndsTheRequest) {
  served_site dir;
  dir.write("users", "10.1.");
  const std::string homes_page = error_reply(page::missing_start_up_file, accepted_homes_file());
  struct {
    const char* name;
    std::string body;
    std::string program;
    std::vector<resource_limit> limits;
    std::string reply;
  } cases[] = {
      // No descriptor left for the homes file (ulimit -n 3).
      {"no descriptor, accepted home",
       dir.body(),
       program_path(),
       {{RLIMIT_NOFILE, 3}},
       homes_page},
      {"no descriptor, other home",
       "Home=/srv/other&Key=k",
       program_path(),
       {{RLIMIT_NOFILE, 3}},
       homes_page},
      // Without a Home the homes file is not read.
      {"no descriptor, no home",
       "Key=k",
       program_path(),
       {{RLIMIT_NOFILE, 3}},
       error_reply(page::missing_start_up_file, "/dormast/conf/kavrel.ini")},
      // A homes file that is a directory opens, and its read fails.
      {"read fails",
       dir.body(),
       KAVREL_DIRECTORY_HOMES_PROGRAM,
       {},
       error_reply(page::missing_start_up_file, KAVREL_DIRECTORY_HOMES_FILE)},
      {"descriptors enough", dir.body(), program_path(), {{RLIMIT_NOFILE, 8}}, ok_reply},
  };
  // A program that loads shared libraries (a sanitizer build) needs a
  // descriptor of its own before it runs at all.
  run_result three = run_kavrel({.args = {"-v"}, .limits = {{RLIMIT_NOFILE, 3}}});
  bool starts_with_three = three.status == 0;
  if (!starts_with_three) std::cout << "the program cannot start with 3 descriptors: " << three.err;
  for (const auto& c : cases) {
    if (!starts_with_three && !c.limits.empty() && c.limits[0].value == 3) continue;
    run_options o = dir.request(c.body, {"REMOTE_ADDR=10.1.2.3"});
    o.limits = c.limits;
    run_result r = run_program(c.program, o);
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.reply == ok_reply ? 0 : 255) << c.name;
  }
  std::vector<std::string> lines = dir.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(split_log_line(lines[0])->verdict, "Access Granted");
}

}  // namespace
}  // namespace kavrel_test
