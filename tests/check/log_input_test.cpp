// kavrel-check's reading of several access logs as one: plain and gzip
// logs told by their bytes, a FIFO, the merge by date with each request's
// log, and the dates as seconds.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "check/index/heavy_hitters.hpp"
#include "check/log/input.hpp"
#include "gzipped.hpp"
#include "harness/files.hpp"

namespace kavrel_test {
namespace {

using namespace kavrel::check;

std::string line(const std::string& key, const std::string& date, bool granted = true) {
  return "\"" + key + "\", \"10.1.2.5\", \"" + date + "\", \"Access " +
         (granted ? "Granted" : "Denied") + "\"\n";
}

struct read_back {
  std::vector<std::string> requests;  // "FILE:LINE KEY"
  std::vector<log_file_facts> files;
  std::string messages;
  bool any = false;
};

read_back read_all(const std::vector<std::string>& paths) {
  allowed_codes allowed{};
  report r(allowed, nullptr);
  read_back back;
  back.any = read_logs(
      paths, r,
      [&](const logged_request& q) {
        back.requests.push_back(std::to_string(q.file) + ":" + std::to_string(q.line) + " " +
                                q.entry.key);
      },
      &back.files);
  for (const diagnostic& d : r.kept()) {
    back.messages += d.file + ":" + std::to_string(d.line) + ": " + d.text + "\n";
  }
  return back;
}

const std::string jan1 = "Mon Jan 01 00:00:00 2024", jan2 = "Tue Jan 02 00:00:00 2024",
                  jan3 = "Wed Jan 03 00:00:00 2024", jan4 = "Thu Jan 04 00:00:00 2024",
                  no_date = "??? ??? ?? ??:??:?? ????";

// Logs of three servers, one of them rotated and compressed: the merge
// takes the earliest next request of any log, the earlier log first among
// equal dates, and a request without a date where its log has it.
TEST(LogInput, MergesByDate) {
  temp_dir dir;
  write_file(dir.path() + "/a.log", line("a1", jan1) + line("a2", jan3) + line("a3", no_date));
  write_file(dir.path() + "/b.log.gz", gzipped(line("b1", jan2) + line("b2", jan3)));
  write_file(dir.path() + "/c.log", line("c1", jan1) + "garbage\n" + line("c2", jan4));
  read_back back =
      read_all({dir.path() + "/a.log", dir.path() + "/b.log.gz", dir.path() + "/c.log"});
  EXPECT_EQ(back.requests, (std::vector<std::string>{"0:1 a1", "2:1 c1", "1:1 b1", "0:2 a2",
                                                     "0:3 a3", "1:2 b2", "2:3 c2"}));
  ASSERT_EQ(back.files.size(), 3u);
  EXPECT_FALSE(back.files[0].compressed);
  EXPECT_TRUE(back.files[1].compressed);
  EXPECT_EQ(back.files[2].bad_lines, 1u);
  EXPECT_EQ(back.messages, dir.path() +
                               "/c.log:2: not a line of the access log: it does not end with "
                               "\"Access Granted\" or \"Access Denied\"\n");
}

// Compressed or not, by the bytes and never by the name; the last line's
// faults read as in a plain log.
TEST(LogInput, PlainAndCompressedBytes) {
  const std::string two = line("k1", jan1) + line("k2", jan2);
  const std::string whole = gzipped(two);
  struct {
    std::string name, bytes;
    std::vector<std::string> requests;
    std::string messages;  // '@' for the file's path
  } cases[] = {
      {"plain", two, {"0:1 k1", "0:2 k2"}, ""},
      {"gzip", whole, {"0:1 k1", "0:2 k2"}, ""},
      {"two members, as cat a.gz b.gz makes",
       gzipped(line("k1", jan1)) + gzipped(line("k2", jan2)),
       {"0:1 k1", "0:2 k2"},
       ""},
      {"empty", "", {}, ""},
      {"gzip of nothing", gzipped(""), {}, ""},
      {"one byte", "\x1f", {}, "@:1: not a line of the access log: it has no line end\n"},
      {"gzip of a cut last line",
       gzipped(two + "\"k3\", \"x"),
       {"0:1 k1", "0:2 k2"},
       "@:3: not a line of the access log: it has no line end\n"},
      {"gzip cut short",
       whole.substr(0, whole.size() - 8),
       {"0:1 k1", "0:2 k2"},
       "@:0: cannot read the access log (the gzip data is cut short)\n"},
      {"gzip damaged",
       whole.substr(0, 10) + std::string(whole.size() - 10, '\xff'),
       {},
       "@:0: cannot read the access log (the gzip data is damaged)\n"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    const std::string path = dir.path() + "/kavrel.log";
    write_file(path, c.bytes);
    read_back back = read_all({path});
    EXPECT_TRUE(back.any) << c.name;
    EXPECT_EQ(back.requests, c.requests) << c.name;
    std::string messages = c.messages;
    for (std::size_t at; (at = messages.find('@')) != std::string::npos;) {
      messages.replace(at, 1, path);
    }
    EXPECT_EQ(back.messages, messages) << c.name;
  }
}

// A FIFO is read (its open waits for the writer); a directory, a device
// and a missing file are errors and give nothing, the other logs are read.
TEST(LogInput, FifosAndFilesThatAreNotLogs) {
  temp_dir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { write_file(fifo, gzipped(line("f1", jan2))); });
  write_file(dir.path() + "/a.log", line("a1", jan1));
  read_back back = read_all(
      {dir.path(), "/dev/null", fifo, dir.path() + "/none", "/dev/zero", dir.path() + "/a.log"});
  writer.join();
  EXPECT_TRUE(back.any);
  EXPECT_EQ(back.requests, (std::vector<std::string>{"5:1 a1", "2:1 f1"}));
  EXPECT_EQ(back.messages,
            dir.path() +
                ":0: the access log is a directory, not a regular file: kavrel-check does not "
                "read it\n"
                "/dev/null:0: the access log is a character device, not a regular file: "
                "kavrel-check does not read it\n" +
                dir.path() +
                "/none:0: cannot open the access log (No such file or directory)\n"
                "/dev/zero:0: the access log is a character device, not a regular file: "
                "kavrel-check does not read it\n");
  EXPECT_FALSE(read_all({dir.path() + "/none"}).any);
}

// The seconds of a line's date as written, without a zone; the years
// before 1970 count down.
TEST(LogInput, DateSeconds) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"Thu Jan 01 00:00:00 1970", 0},
      {"Wed Dec 31 23:59:59 1969", -1},
      {"Wed Dec 31 22:00:00 1969", -7200},
      {"Mon Jan 01 00:00:00 1900", -2208988800},
      {"Tue Apr 07 08:05:09 1998", 891936309},
      {"Fri Dec 31 23:59:59 9999", 253402300799},
      {"Sat Jan 01 00:00:00 0000", -62167219200},
      {"??? ??? ?? ??:??:?? ????", std::nullopt},
      {"Tue Apr 7 08:05:09 1998", std::nullopt},
  };
  for (const auto& [date, seconds] : cases) {
    kavrel::check::log_entry e;
    std::string line = "\"k\", \"c\", \"" + date + "\", \"Access Denied\"";
    bool read = kavrel::check::parse_log_line(line, e).empty();
    EXPECT_EQ(read && e.time ? std::optional(e.seconds) : std::nullopt, seconds) << date;
  }
}

// Every text seen more than total / room times is kept, and its count is
// at most its error above the true one; with no more texts than the room,
// every count is exact. The marked ones are those counted since the text
// was kept.
TEST(HeavyHitters, BoundedCounts) {
  struct seen {
    std::string text;
    std::size_t times;
    bool marked = false;
  };
  struct {
    std::string name;
    std::size_t room;
    std::vector<seen> stream;      // in turn
    std::vector<std::string> top;  // "TEXT COUNT ERROR MARKED"
    bool exact;
  } cases[] = {
      {"few texts",
       4,
       {{"b", 2}, {"a", 2, true}, {"c", 1}, {"a", 1}},
       {"a 3 0 2", "b 2 0 0", "c 1 0 0"},
       true},
      {"one heavy text among many",
       2,
       {{"x", 1}, {"y", 1}, {"h", 5, true}, {"z", 1}, {"h", 5}, {"w", 1}},
       {"h 11 1 5", "w 3 2 0"},
       false},
      {"a late heavy text takes over",
       2,
       {{"a", 3}, {"b", 3, true}, {"c", 10}},
       {"c 13 3 0", "a 3 0 0"},
       false},
      {"a text put out forgets its marks",
       1,
       {{"a", 2, true}, {"b", 1}, {"a", 1, true}},
       {"a 4 3 1"},
       false},
  };
  for (const auto& c : cases) {
    heavy_hitters counts(c.room);
    for (const seen& s : c.stream) {
      for (std::size_t i = 0; i < s.times; ++i) counts.add(s.text, s.marked);
    }
    std::vector<std::string> top;
    for (const auto& t : counts.top(10)) {
      top.push_back(t.text + " " + std::to_string(t.count) + " " + std::to_string(t.error) + " " +
                    std::to_string(t.marked));
    }
    EXPECT_EQ(top, c.top) << c.name;
    EXPECT_EQ(counts.exact(), c.exact) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
