// The end of the process: the reply written out, then the body the program
// left unread read and dropped.
#include "base/process.hpp"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "harness/files.hpp"
#include "harness/in_child.hpp"

namespace kavrel {
namespace {

TEST(EndProcess, WritesTheReplyThenDropsTheUnreadBody) {
  struct drain_case {
    const char* name;
    std::size_t body;     // bytes waiting on standard input
    std::int64_t unread;  // unread_body_bytes at the end
    std::size_t read;     // bytes of standard input read by then
  };
  const drain_case cases[] = {
      {"nothing unread", 100000, 0, 0},
      {"part of the body", 100000, 70000, 70000},
      {"a body shorter than its length", 100000, 250000, 100000},
  };
  for (const drain_case& c : cases) {
    int in = kavrel_test::memory_file(std::string(c.body, 'b'));
    kavrel_test::child_result r = kavrel_test::run_in_child([&] {
      dup2(in, 0);
      reply_out.put("the reply\n");
      unread_body_bytes = c.unread;
      end_process(3);
    });
    EXPECT_EQ(r.out, "the reply\n") << c.name;
    EXPECT_EQ(r.status, 3) << c.name;
    // The child's standard input shared the descriptor's offset.
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), static_cast<off_t>(c.read)) << c.name;
    close(in);
  }
}

TEST(OutOfMemory, EndsWithStatusMinusOneAfterTheReply) {
  kavrel_test::child_result r = kavrel_test::run_in_child([] {
    reply_out.put("part of a reply");
    out_of_memory();
  });
  EXPECT_EQ(r.out, "part of a reply");
  EXPECT_EQ(r.status, 255);
}

TEST(CpuTimeLimit, LowersAndNeverRaises) {
  constexpr rlim_t inf = RLIM_INFINITY;
  struct {
    const char* name;
    rlimit inherited;
    rlimit set;
  } cases[] = {
      {"none inherited", {inf, inf}, {60, 60}},
      {"a lower hard limit", {inf, 30}, {30, 30}},
      {"a lower soft limit", {10, inf}, {10, 60}},
      {"both lower", {5, 20}, {5, 20}},
      {"both higher", {100, 200}, {60, 60}},
      {"the same", {60, 60}, {60, 60}},
      {"one second", {1, 1}, {1, 1}},
      {"none at all", {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    rlimit set = lowered_cpu_limit(c.inherited, request_cpu_seconds);
    EXPECT_EQ(set.rlim_cur, c.set.rlim_cur) << c.name;
    EXPECT_EQ(set.rlim_max, c.set.rlim_max) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
