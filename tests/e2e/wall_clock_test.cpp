// A run that waits for ever at no cost of CPU time, which the CPU-time
// limit never ends, ends at its bound on the clock: the program under test
// here is built with a bound of one second. It has sent nothing and logged
// nothing, and the visitor gets the web server's error, as at the CPU-time
// limit.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness/site.hpp"

namespace kavrel_test {
namespace {

TEST(WallClock, ARunThatWaitsForEverEndsAtItsBound) {
  const struct {
    const char* name;
    const char* fifo;  // the file of the site that is a FIFO
    bool held_open;    // by a writer that never writes
  } cases[] = {
      {"the users file a FIFO without a writer", "users", false},
      {"the start-up file a FIFO without a writer", start_up.c_str(), false},
      {"the OK page a FIFO without a writer", "ok", false},
      {"the users file a FIFO whose writer never writes", "users", true},
  };
  for (const auto& c : cases) {
    served_site s;
    std::filesystem::remove(s.path(c.fifo));
    ASSERT_EQ(mkfifo(s.path(c.fifo).c_str(), 0644), 0) << c.name;
    int writer = c.held_open ? open(s.path(c.fifo).c_str(), O_RDWR | O_CLOEXEC) : -1;
    run_result r = run_program(KAVREL_SHORT_BOUND_PROGRAM, s.request_from("10.0.0.1", s.body()));
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 128 + SIGALRM) << c.name;
    EXPECT_EQ(s.log(), "") << c.name;
    if (writer >= 0) close(writer);
  }
}

}  // namespace
}  // namespace kavrel_test
