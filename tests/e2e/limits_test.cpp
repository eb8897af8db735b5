// Requests under resource limits: a file-size limit that the log line would
// cross, and a small stack.
#include <sys/resource.h>

#include <string>
#include <vector>

#include "e2e/site.hpp"

namespace kavrel_test {
namespace {

const std::string ok_reply = header() + "OK page\n";

TEST_F(Site, FileSizeLimitCostsTheLineAndNothingElse) {
  rule("k", "10.0.0.1\n");
  const std::string old = "\"k\", \"10.0.0.9\", \"Mon Jan 01 00:00:00 2024\", \"Access Denied\"\n";
  const std::size_t line =
      std::string("\"k\", \"10.0.0.1\", \"Mon Dec 21 00:00:00 2026\", \"Access Granted\"\n").size();
  struct {
    const char* name;
    unsigned long limit;
    bool written;
  } cases[] = {
      {"room for the line", old.size() + line, true},
      {"one byte short", old.size() + line - 1, false},
      {"log at the limit", old.size(), false},
      {"log past the limit", 10, false},
      {"no room at all", 0, false},
  };
  for (const auto& c : cases) {
    dir.write("dormast/log/kavrel.log", old);
    run_result r = post("Key=k", {"REMOTE_ADDR=10.0.0.1"}, {{RLIMIT_FSIZE, c.limit}});
    EXPECT_EQ(r.out, ok_reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    std::string now = log();
    if (c.written) {
      EXPECT_EQ(now.substr(0, old.size() + 18), old + "\"k\", \"10.0.0.1\", \"") << c.name;
      EXPECT_EQ(now.size(), old.size() + line) << c.name;
      EXPECT_EQ(now.substr(now.size() - 17), "\"Access Granted\"\n") << c.name;
    } else {
      EXPECT_EQ(now, old) << c.name;
    }
  }
}

TEST_F(Site, FileSizeLimitLeavesTheReplyWhole) {
  // A page larger than the limit still goes out whole: the limit bounds
  // files, and the reply is a pipe.
  rule("k", "10.0.0.1\n");
  std::string page(100000, 'p');
  dir.write("ok", page);
  run_result r = post("Key=k", {"REMOTE_ADDR=10.0.0.1"}, {{RLIMIT_FSIZE, 1000}});
  EXPECT_EQ(r.out, header() + page);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(log(), "");
}

}  // namespace
}  // namespace kavrel_test
