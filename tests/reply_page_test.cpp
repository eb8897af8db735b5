// Sending the page, and the late failures of phase 3, in a child process
// whose standard output is captured.
#include "access/reply_page.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "base/sys.hpp"
#include "driver/reply.hpp"
#include "harness/files.hpp"
#include "harness/pages.hpp"

namespace kavrel {
namespace {

struct child_result {
  std::string out;
  int status;
};

// Runs `body` in a child with standard output going to a memory file; the
// child ends with status 0 unless `body` ends it.
child_result run_in_child(const std::function<void()>& body) {
  int capture = memfd_create("out", 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(capture, 1);
    body();
    end_process(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  child_result result{"", WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  off_t size = lseek(capture, 0, SEEK_END);
  result.out.resize(static_cast<std::size_t>(size));
  EXPECT_EQ(pread(capture, result.out.data(), result.out.size(), 0), size);
  close(capture);
  return result;
}

class LatePhase : public ::testing::Test {
 protected:
  kavrel_test::temp_dir dir;
};

TEST_F(LatePhase, PageGoneBeforeItIsSent) {
  ok_page_path.assign(dir.path() + "/gone-ok");
  not_ok_page_path.assign(dir.path() + "/gone-no");
  child_result r = run_in_child([] { send_page_file(access_decision::granted); });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out,
            kavrel_test::error_page(kavrel_test::page::missing_ok_file, dir.path() + "/gone-ok"));
  r = run_in_child([] { send_page_file(access_decision::denied); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("<H1>Missing NOT OK file</H1>"), std::string::npos);
}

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

TEST_F(LatePhase, UsersFileGoneAtDecisionTimeIsDenied) {
  users_path.assign(dir.path() + "/gone-users");
  setenv("REMOTE_ADDR", "10.1.2.3", 1);
  unsetenv("REMOTE_HOST");
  EXPECT_EQ(decide_access(), access_decision::denied);
  users_path.assign(dir.write("users", "10.1."));
  EXPECT_EQ(decide_access(), access_decision::granted);
  unsetenv("REMOTE_ADDR");
  EXPECT_EQ(decide_access(), access_decision::denied);  // no identity at all
  EXPECT_TRUE(remote_identity.empty());
}

}  // namespace
}  // namespace kavrel
