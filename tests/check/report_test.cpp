// The report of a run: messages kept for the JSON document come back in
// the order they were found, whether they stayed in memory or went to the
// temporary file past their room.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/streams.hpp"
#include "check/common/json.hpp"
#include "check/common/report.hpp"
#include "harness/files.hpp"

namespace {

using kavrel::check::allowed_codes;
using kavrel::check::diagnostic;
using kavrel::check::json_writer;
using kavrel::check::report;
using kavrel::check::severity;
using kavrel::check::warning_code;

// $TMPDIR for the test's own time, put back after it.
class tmpdir_set {
 public:
  explicit tmpdir_set(const std::string& dir) {
    const char* old = getenv("TMPDIR");
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~tmpdir_set() { had_ ? setenv("TMPDIR", old_.c_str(), 1) : unsetenv("TMPDIR"); }
  tmpdir_set(const tmpdir_set&) = delete;
  tmpdir_set& operator=(const tmpdir_set&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

std::size_t entries_in(const std::string& dir) {
  std::size_t n = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    n += name != "." && name != "..";
  }
  closedir(d);
  return n;
}

// Messages of every kind: with and without a code and a line, empty texts,
// NUL and 0xff bytes, a text longer than any room below.
std::vector<diagnostic> messages() {
  std::vector<diagnostic> all;
  for (std::size_t i = 0; i < 300; ++i) {
    std::string text = "message " + std::to_string(i);
    if (i % 7 == 0) text += std::string("\0\xff", 2);
    if (i == 150) text.assign(5000, 'x');
    if (i % 11 == 0) text.clear();
    all.push_back({i % 3 == 0 ? severity::error : severity::warning,
                   i % 3 == 0 ? std::nullopt : std::optional(warning_code::outside_candidate),
                   "/site/file" + std::to_string(i % 5), i % 4, text});
  }
  return all;
}

void add_all(report& r, const std::vector<diagnostic>& all) {
  for (const diagnostic& d : all) {
    if (d.code) {
      r.warning(*d.code, d.file, d.line, d.text);
    } else {
      r.error(d.file, d.line, d.text);
    }
  }
}

// The messages' JSON, written whole or drained to a file as it grows.
std::string json_of(const report& r, bool drained) {
  json_writer json;
  json.begin_object();
  if (!drained) {
    kavrel::check::write_diagnostics_json(json, r);
    json.end_object();
    return json.finish();
  }
  kavrel_test::temp_dir out_dir;
  const std::string path = out_dir.write("out.json", "");
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  kavrel_test::check(fd >= 0, "open out.json");
  {
    kavrel::out_stream out(fd);
    kavrel::check::write_diagnostics_json(json, r, std::nullopt, &out);
    json.end_object();
    out.put(json.finish());
    out.flush();
  }
  close(fd);
  return kavrel_test::read_file(path);
}

TEST(Report, KeptMessagesComeBackInOrderWhateverTheirRoom) {
  kavrel_test::temp_dir dir;
  tmpdir_set tmpdir(dir.path());
  const allowed_codes allowed{};
  const std::vector<diagnostic> all = messages();
  report in_memory(allowed, nullptr);
  add_all(in_memory, all);
  ASSERT_EQ(in_memory.kept(), all);
  const std::string expected = json_of(in_memory, false);
  for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
    report spilled(allowed, nullptr, room);
    add_all(spilled, all);
    EXPECT_EQ(spilled.kept(), all) << "room " << room;
    EXPECT_EQ(spilled.kept(), all) << "room " << room << ", read back twice";
    EXPECT_EQ(json_of(spilled, false), expected) << "room " << room;
    EXPECT_EQ(json_of(spilled, true), expected) << "room " << room << ", drained";
    EXPECT_EQ(entries_in(dir.path()), 0U) << "room " << room << ": the file is left behind";
  }
}

TEST(Report, KeptMessagesStayInMemoryWithoutATemporaryFile) {
  kavrel_test::temp_dir dir;
  tmpdir_set tmpdir(dir.path() + "/missing");
  const std::vector<diagnostic> all = messages();
  const allowed_codes allowed{};
  report r(allowed, nullptr, 64);
  add_all(r, all);
  EXPECT_EQ(r.kept(), all);
}

}  // namespace
