// The access log written: one line appended for each decision.
#include "access/access_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "access/rule_lookup.hpp"
#include "form/form_reader.hpp"
#include "harness/files.hpp"

namespace kavrel {
namespace {

// The line is built from the globals form_key and remote_identity, so SetUp fixes both; each test
// sets log_path itself, calls write() and then checks the file with holds().
class AccessLog : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    form_key.assign("members");
    remote_identity.assign("10.1.2.5");
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
    // log_path is a global that outlives the fixture, and SetUp does not reset it.
    log_path.clear();
  }

  // Writes the line of the decision, and the line that it may hold: the
  // date is that of the second before or the second after.
  std::string write(access_decision decision) {
    // The clock is read on both sides of the call, so a second that ends during it still leaves
    // one matching line.
    std::time_t before = std::time(nullptr);
    write_access_log(decision);
    std::time_t after = std::time(nullptr);
    possible_[0] = line_at(before, decision);
    possible_[1] = line_at(after, decision);
    return possible_[0];
  }
  static std::string line_at(std::time_t when, access_decision decision) {
    // The copy is needed: the view points into a temporary that is gone after this statement.
    return std::string(
        format_log_line(form_key, remote_identity, format_log_date(when).view(), decision).view());
  }
  // Whether `text` is `old` followed by the line last written.
  bool holds(const std::string& text, const std::string& old) const {
    // The whole file is compared, so a lost, doubled or altered byte fails too.
    return text == old + possible_[0] || text == old + possible_[1];
  }

  kavrel_test::temp_dir dir_;

 private:
  std::string possible_[2];
};

TEST_F(AccessLog, AppendsOneLineForEachDecision) {
  struct {
    const char* name;
    bool exists;
    std::string before;
    access_decision decision;
  } cases[] = {
      {"no log yet", false, "", access_decision::granted},
      {"an empty log", true, "", access_decision::denied},
      {"a log with lines", true, "\"k\", \"c\", \"??? ??? ?? ??:??:?? ????\", \"Access Denied\"\n",
       access_decision::granted},
      {"a log whose last line has no end", true, "torn", access_decision::denied},
  };
  for (const auto& c : cases) {
    // Each case has its own file, so no case sees lines of another.
    std::string name = std::string(c.name) + ".log";
    if (c.exists) dir_.write(name, c.before);
    log_path.assign(dir_.path() + "/" + name);
    write(c.decision);
    EXPECT_TRUE(holds(dir_.read(name), c.before)) << c.name << ": " << dir_.read(name);
  }
}

TEST_F(AccessLog, LinesFollowEachOtherInOrder) {
  log_path.assign(dir_.path() + "/kavrel.log");
  write(access_decision::granted);
  // Read back rather than taken from possible_, which the next write() overwrites.
  std::string first = dir_.read("kavrel.log");
  // The expected line comes from the same formatter, so this checks that its bytes reach the file
  // unchanged, not how they are escaped.
  remote_identity.assign("a\"b, \\c\n");
  write(access_decision::denied);
  EXPECT_TRUE(holds(dir_.read("kavrel.log"), first)) << dir_.read("kavrel.log");
}

TEST_F(AccessLog, ALogThatCannotBeOpenedCostsTheLineAlone) {
  dir_.write("other", "old\n");
  // Neither path can be opened for writing: one lacks its folder, the other is a folder.
  for (const std::string& path : {dir_.path() + "/missing/kavrel.log", dir_.path()}) {
    log_path.assign(path);
    write_access_log(access_decision::granted);
    EXPECT_FALSE(dir_.exists("missing")) << path;
    EXPECT_EQ(dir_.read("other"), "old\n") << path;
  }
}

}  // namespace
}  // namespace kavrel
