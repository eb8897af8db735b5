// The fixed location /dormast, as the sealed tests see it: a directory of
// their own, empty at the start, which the program uses when a request has
// no accepted home.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <linux/magic.h>
#include <sys/vfs.h>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

namespace fs = std::filesystem;

TEST(Seal, TheFixedLocationIsAnEmptyDirectoryOfItsOwn) {
  ASSERT_TRUE(fs::is_directory("/dormast"));
  EXPECT_TRUE(fs::is_empty("/dormast"));
  // It lies on the tmpfs that is the sealed root, whatever the host has.
  struct statfs st;
  ASSERT_EQ(statfs("/dormast", &st), 0);
  EXPECT_EQ(st.f_type, TMPFS_MAGIC);
}

// Files written below /dormast for one test and removed after it, so that
// the next test of the process finds it empty again.
class fixed_site {
 public:
  explicit fixed_site(const file_map& files) {
    for (const auto& [name, contents] : files) {
      fs::create_directories(fs::path("/dormast/" + name).parent_path());
      write_file("/dormast/" + name, contents);
    }
  }
  ~fixed_site() {
    for (const auto& entry : fs::directory_iterator("/dormast")) fs::remove_all(entry.path());
  }
  fixed_site(const fixed_site&) = delete;
  fixed_site& operator=(const fixed_site&) = delete;
};

TEST(FixedLocation, UsedWithoutAnAcceptedHome) {
  fixed_site fixed({{"conf/kavrel.ini", "k /dormast/users /dormast/ok /dormast/no\n"},
                    {"users", "10.0.0.1\n"},
                    {"ok", "fixed OK\n"},
                    {"no", "fixed NOT OK\n"},
                    {"log/.keep", ""}});
  struct {
    const char* name;
    std::string body;
    std::string addr;
    std::string reply;
  } cases[] = {
      {"no home", "Key=k", "10.0.0.1", header() + "fixed OK\n"},
      {"home not accepted", "Home=/srv/elsewhere&Key=k", "10.9.9.9", header() + "fixed NOT OK\n"},
      {"key of no rule", "Key=x", "10.0.0.1", error_reply(page::missing_key, "x")},
  };
  for (const auto& c : cases) {
    run_result r = run_kavrel({.env = form_env(c.body, {"REMOTE_ADDR=" + c.addr}), .body = c.body});
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
  std::vector<std::string> lines;
  std::istringstream log(read_file("/dormast/log/kavrel.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  std::optional<log_fields> granted = split_log_line(lines[0]);
  std::optional<log_fields> denied = split_log_line(lines[1]);
  ASSERT_TRUE(granted && denied) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(*granted, (log_fields{"k", "10.0.0.1", granted->date, "Access Granted"}));
  EXPECT_EQ(*denied, (log_fields{"k", "10.9.9.9", denied->date, "Access Denied"}));
}

}  // namespace
}  // namespace kavrel_test
