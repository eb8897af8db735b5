// Start-up and users files with zero bytes, very long tokens and no final
// line end, and logs that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/seal.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

namespace fs = std::filesystem;

// The zero byte is built by count because a "\0" literal, taken as a C string, would add nothing.
std::string with_zero(const std::string& before, const std::string& after) {
  return before + std::string(1, '\0') + after;
}

std::string missing_key(const std::string& key) {
  return error_reply(page::missing_key, key);
}

// Keys at and beyond their room: e2e/rule_lookup_test.cpp.
TEST(BrokenStartUpFile, TokensAndRules) {
  // A zero byte is expected to hide the rest of its own token and no more: "k\0junk users ok no"
  // still reads as key k with its three paths. When no rule is found, the reply names the key that
  // was asked for.
  struct start_up_case {
    const char* name;
    // The start-up file, given the rule's three paths joined by spaces.
    std::string (*file)(const std::string& paths);
    std::string key;
    bool granted;  // the OK page; otherwise "Missing key"
  };
  const std::vector<start_up_case> cases = {
      {"empty", [](const std::string&) { return std::string(); }, "k", false},
      {"separators only", [](const std::string&) { return std::string(" \t\r\n\v\f"); }, "k",
       false},
      {"zero bytes only", [](const std::string&) { return std::string(1000, '\0'); }, "k", false},
      {"no final line end", [](const std::string& p) { return "k " + p; }, "k", true},
      {"zero byte ends the key", [](const std::string& p) { return with_zero("k", "junk ") + p; },
       "k", true},
      {"zero byte ends a path", [](const std::string& p) { return "k " + with_zero(p, "junk"); },
       "k", true},
      {"a megabyte token before the rule",
       [](const std::string& p) { return bytes_of(1 << 20, 'x') + " a b c k " + p + "\n"; }, "k",
       true},
      {"tokens across read blocks",
       [](const std::string& p) {
         std::string file;
         // The tokens run from 70000 to 70007 bytes, which with their spaces puts 560036 bytes
         // before the rule. Eight of them make two full groups of a key and three paths, so k
         // still stands where a key belongs; the megabyte case keeps the same count with "a b c".
         for (std::size_t i = 0; i < 8; ++i) {
           file += bytes_of(70000 + i, static_cast<char>('a' + i)) + " ";
         }
         return file + "k " + p;
       },
       "k", true},
  };
  for (const start_up_case& c : cases) {
    // A new site for each case starts with no log lines, so the count below belongs to this
    // request alone.
    served_site s;
    s.set_start_up_file(c.file(s.path("users") + " " + s.path("ok") + " " + s.path("no")));
    run_result r = s.post_key(c.key);
    EXPECT_EQ(r.out, c.granted ? s.ok_reply() : missing_key(c.key)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.granted ? 0 : 255) << c.name;
    // Only a request that reached a decision is logged.
    EXPECT_EQ(s.log_lines().size(), c.granted ? 1u : 0u) << c.name;
  }
}

// The path has 300 bytes, a slash and 299 letters. The reply is expected to show the first 255,
// the slash and 254 letters, followed by "...".
TEST(BrokenStartUpFile, PathLongerThanItsRoom) {
  served_site s;
  const std::string path = "/" + bytes_of(299, 'p');
  s.set_start_up_file("k " + path + " " + s.path("ok") + " " + s.path("no"));
  run_result r = s.post_key();
  EXPECT_EQ(r.out, error_reply(page::missing_users_file, path.substr(0, 255) + "..."));
  EXPECT_EQ(r.status, 255);
}

// A start-up file that opens but cannot be read ends like an empty one.
TEST(BrokenStartUpFile, DirectoryInItsPlace) {
  served_site s;
  // The file has to go first, since a directory cannot be created over it. Opening a directory for
  // reading succeeds on Linux and only the read fails, which is the case wanted here.
  fs::remove(s.path("dormast/conf/kavrel.ini"));
  fs::create_directory(s.path("dormast/conf/kavrel.ini"));
  run_result r = s.post_key();
  EXPECT_EQ(r.out, missing_key("k"));
  EXPECT_EQ(r.status, 255);
}

// A pattern grants when it occurs anywhere in the client's address, so "10.0.0." is enough for
// 10.0.0.1. An empty pattern must not count, although an empty text is found in every text.
TEST(BrokenUsersFile, Patterns) {
  struct users_case {
    const char* name;
    std::string users;
    bool granted;
  };
  // Patterns are whole tokens, however long: one that holds the client
  // grants it.
  const std::vector<users_case> cases = {
      {"empty", "", false},
      {"zero bytes only", std::string(100 * 1024, '\0'), false},
      {"no final line end", "10.0.0.1", true},
      {"zero byte ends the pattern", with_zero("10.0.0.1", "junk"), true},
      {"zero byte first: an empty pattern", with_zero("", "10.0.0.1"), false},
      {"a megabyte pattern before the match", bytes_of(1 << 20, 'x') + "\n10.0.0.", true},
      {"a megabyte pattern holding the client", bytes_of(1 << 20, 'x') + "10.0.0.1y", true},
      {"a megabyte pattern without it", bytes_of(1 << 20, 'x') + "10.0.0.2", false},
  };
  for (const users_case& c : cases) {
    served_site s(c.users);
    run_result r = s.post_key();
    EXPECT_EQ(r.out, c.granted ? s.ok_reply() : s.not_ok_reply()) << c.name;
    // A denial is a finished decision: it exits with 0 and is logged, unlike the start-up errors
    // above, which exit with 255 and leave no line.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(s.log_lines().size(), 1u) << c.name;
  }
}

// A users file that cannot be read has to act like one without patterns: the client gets the NOT
// OK page, not an error reply.
TEST(BrokenUsersFile, DirectoryInItsPlaceIsDenied) {
  served_site s;
  fs::remove(s.path("users"));
  fs::create_directory(s.path("users"));
  run_result r = s.post_key();
  EXPECT_EQ(r.out, s.not_ok_reply());
  EXPECT_EQ(r.status, 0);
}

// A log that cannot be written costs the line and nothing else: the reply
// is the one a writable log gets.
TEST(UnwritableLog, ReplyUnchanged) {
  struct log_case {
    const char* name;
    // Runs on a finished site before its paths are listed, so the damage itself is part of both
    // listings.
    void (*spoil)(const served_site& s);
  };
  const std::vector<log_case> cases = {
      {"log directory a regular file",
       [](const served_site& s) {
         fs::remove_all(s.path("dormast/log"));
         write_file(s.path("dormast/log"), "not a directory\n");
       }},
      {"log a dangling link",
       [](const served_site& s) {
         fs::remove_all(s.path("dormast/log"));
         // The link's target does not exist, so no log can be opened through it. The walks below
         // list the link itself without following it.
         fs::create_directory_symlink(s.path("nowhere/log"), s.path("dormast/log"));
       }},
      {"log on a full device",
       [](const served_site& s) {
         // Here opening the log succeeds and the write fails with "no space left", whereas the two
         // cases above already fail at the open.
         fs::create_symlink("/dev/full", s.path("dormast/log/kavrel.log"));
       }},
  };
  for (const log_case& c : cases) {
    served_site s;
    c.spoil(s);
    // Paths are listed before and after the request, so a log put in some other place in the site
    // would show as an extra entry. Contents are not compared.
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(s.home())) {
      before.push_back(entry.path().string());
    }
    run_result r = s.post_key();
    EXPECT_EQ(r.out, s.ok_reply()) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(s.home())) {
      after.push_back(entry.path().string());
    }
    EXPECT_EQ(after, before) << c.name << ": nothing is written anywhere else";
  }
}

// Read-only by a mount rather than by permission bits, which root (as in
// CI) writes through.
TEST(UnwritableLog, ReadOnlyLogOrDirectory) {
  served_site read_only_log;
  // The log must exist before it can be mounted read-only, and its old line shows afterwards that
  // it was neither cut nor added to.
  write_file(read_only_log.path("dormast/log/kavrel.log"), "old line\n");
  {
    read_only_mount read_only(read_only_log.path("dormast/log/kavrel.log"));
    run_result r = read_only_log.post_key();
    EXPECT_EQ(r.out, read_only_log.ok_reply());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(read_only_log.log(), "old line\n");

  // This site starts without a log, so the program would have to create the file, not just open it
  // for appending.
  served_site read_only_directory;
  {
    read_only_mount read_only(read_only_directory.path("dormast/log"));
    run_result r = read_only_directory.post_key();
    EXPECT_EQ(r.out, read_only_directory.ok_reply());
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_FALSE(read_only_directory.exists("dormast/log/kavrel.log"));
}

}  // namespace
}  // namespace kavrel_test
