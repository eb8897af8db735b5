// Sending the page, and its failures part-way, in a child process whose
// standard output is captured. A page removed before it is sent:
// faults/removed_files_test.cpp.
#include "access/reply_page.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <unistd.h>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "base/sys.hpp"
#include "harness/files.hpp"
#include "harness/in_child.hpp"

namespace kavrel {
namespace {

using kavrel_test::child_result;
using kavrel_test::run_in_child;

class LatePhase : public ::testing::Test {
 protected:
  kavrel_test::temp_dir dir;
};

TEST_F(LatePhase, ReadErrorPartWayThroughThePage) {
  ok_page_path.assign(dir.write("ok", std::string(300000, 'p')));
  child_result r = run_in_child([] {
    static int reads = 0;
    sys.read = [](int fd, void* buf, std::size_t count) -> ssize_t {
      if (++reads > 2) return errno = EIO, -1;
      return ::read(fd, buf, count);
    };
    send_page_file(access_decision::granted);
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_GT(r.out.size(), 0u);
  EXPECT_LT(r.out.size(), 300000u);
}

TEST_F(LatePhase, FailedWritesDoNotStopTheCopy) {
  ok_page_path.assign(dir.write("ok", std::string(500000, 'p')));
  child_result r = run_in_child([] {
    sys.write = [](int, const void*, std::size_t) -> ssize_t { return errno = EPIPE, -1; };
    send_page_file(access_decision::granted);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kavrel
