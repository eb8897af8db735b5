// The system call seam: EINTR, short transfers and failures.
#include "base/sys.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kavrel {
namespace {

// Stands in for read and write. Interrupts are used up first, then fail_errno applies, and only
// then are bytes moved; calls counts the failed attempts too.
struct fake {
  static inline int interrupts = 0;     // calls that fail with EINTR first
  static inline int fail_errno = 0;     // then fail with this, when not 0
  static inline std::size_t chunk = 0;  // most bytes per call, when not 0
  static inline std::string written;
  static inline std::string input;
  static inline int calls = 0;

  static ssize_t read(int, void* buf, std::size_t count) {
    ++calls;
    if (interrupts > 0) return --interrupts, errno = EINTR, -1;
    if (fail_errno) return errno = fail_errno, -1;
    std::size_t n = std::min(count, input.size());
    std::memcpy(buf, input.data(), n);
    // What was delivered is removed, so the next read goes on behind it, and an empty input gives
    // 0, the end of the file.
    input.erase(0, n);
    return static_cast<ssize_t>(n);
  }
  static ssize_t write(int, const void* buf, std::size_t count) {
    ++calls;
    if (interrupts > 0) return --interrupts, errno = EINTR, -1;
    if (fail_errno) return errno = fail_errno, -1;
    std::size_t n = chunk ? std::min(chunk, count) : count;
    written.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
};

class SysSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::interrupts = fake::fail_errno = fake::calls = 0;
    fake::chunk = 0;
    fake::written.clear();
    fake::input.clear();
    sys.read = fake::read;
    sys.write = fake::write;
  }
  void TearDown() override { sys = real_sys_calls(); }
};

// Three interrupted calls are followed by writes of 2, 2, 2 and 1 bytes, seven calls in all. Each
// retry must go on from the bytes already taken, or the text would repeat.
TEST_F(SysSeam, WriteAllRetriesInterruptsAndShortWrites) {
  fake::interrupts = 3;
  fake::chunk = 2;
  EXPECT_TRUE(write_all(1, "abcdefg", 7));
  EXPECT_EQ(fake::written, "abcdefg");
  EXPECT_EQ(fake::calls, 3 + 4);
}

// fail_errno stays set, so treating EPIPE like an interrupt would loop forever.
TEST_F(SysSeam, WriteAllReportsFailure) {
  fake::fail_errno = EPIPE;
  EXPECT_FALSE(write_all(1, "abc", 3));
}

// A short read is returned as it is: 3 bytes of the 8 asked for, without another call to fill the
// rest.
TEST_F(SysSeam, ReadSomeRetriesInterrupts) {
  fake::interrupts = 2;
  fake::input = "xyz";
  char buf[8];
  EXPECT_EQ(read_some(0, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  EXPECT_EQ(read_some(0, buf, sizeof buf), 0);
}

TEST_F(SysSeam, ReadSomeReportsFailure) {
  fake::fail_errno = EIO;
  char buf[8];
  EXPECT_EQ(read_some(0, buf, sizeof buf), -1);
}

// Appending to a real file of this process under a file-size limit.
class LimitedAppend : public ::testing::Test {
 public:
  // Static and public so that write_behind_another(), which has no fixture object, can open the
  // same file.
  static inline std::string path_;

 protected:
  void SetUp() override {
    // By default this signal ends the process when a write passes the limit; ignored, it leaves
    // the write to fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    char pattern[] = "/tmp/kavrel-append-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = pattern;
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sys = real_sys_calls();
    unlink(path_.c_str());
  }

  // The file holds `contents` and may grow to `limit` bytes.
  int open_limited(const std::string& contents, rlim_t limit) {
    // The limit of the case before may be as low as 0, and the contents must be written in full
    // before the new limit applies.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << contents;
    rlimit value = saved_;
    // Only the soft limit is lowered. An unprivileged process cannot raise a lowered hard limit
    // again, so the next case could not restore it.
    value.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &value), 0);
    return open_for_appending(path_.c_str());
  }
  std::string contents() const {
    std::ostringstream all;
    all << std::ifstream(path_, std::ios::binary).rdbuf();
    return all.str();
  }

  rlimit saved_{};
};

// Ten bytes are there and five are added, so 15 is the smallest limit that works. With 14 a part
// would fit, with 10 nothing, and with 3 or 0 the file is already past its limit; in each of these
// it must stay unchanged.
TEST_F(LimitedAppend, WholeOrNothing) {
  struct {
    rlim_t limit;
    bool written;
  } cases[] = {{15, true}, {16, true}, {14, false}, {10, false}, {3, false}, {0, false}};
  for (const auto& c : cases) {
    int fd = open_limited("0123456789", c.limit);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(append_whole(fd, "line\n", 5), c.written) << c.limit;
    close_fd(fd);
    EXPECT_EQ(contents(), c.written ? "0123456789line\n" : "0123456789") << c.limit;
  }
}

// Another writer appends between the check of the limit and the write, so
// that the write is cut short at the limit.
ssize_t write_behind_another(int fd, const void* buf, std::size_t count) {
  int other = ::open(LimitedAppend::path_.c_str(), O_WRONLY | O_APPEND);
  EXPECT_EQ(::write(other, "abc", 3), 3);
  ::close(other);
  return ::write(fd, buf, count);
}

// The check sees 10 + 5 = 15 and passes, but the other writer's "abc" brings the file to 13 bytes,
// so only "li" fits. Those two bytes must go while "abc" stays: cutting back to the earlier size
// of 10 would destroy the other writer's text.
TEST_F(LimitedAppend, ShortWriteIsTakenBack) {
  int fd = open_limited("0123456789", 15);
  ASSERT_GE(fd, 0);
  sys.write = write_behind_another;
  EXPECT_FALSE(append_whole(fd, "line\n", 5));
  close_fd(fd);
  EXPECT_EQ(contents(), "0123456789abc");
}

// The room of the line is reserved first: where the file system has none,
// nothing is written; where it reserves nothing, the write decides.
int fallocate_error = 0;
int failing_fallocate(int, int, off_t, off_t) {
  errno = fallocate_error;
  return -1;
}

TEST_F(LimitedAppend, NoRoomWritesNothing) {
  const struct {
    int error;
    bool written;
  } cases[] = {{ENOSPC, false}, {EDQUOT, false}, {EOPNOTSUPP, true}, {EBADF, true}};
  for (const auto& c : cases) {
    int fd = open_limited("0123456789", RLIM_INFINITY);
    ASSERT_GE(fd, 0);
    fallocate_error = c.error;
    sys.fallocate = failing_fallocate;
    EXPECT_EQ(append_whole(fd, "line\n", 5), c.written) << std::strerror(c.error);
    sys = real_sys_calls();
    close_fd(fd);
    EXPECT_EQ(contents(), c.written ? "0123456789line\n" : "0123456789") << std::strerror(c.error);
  }
}

}  // namespace
}  // namespace kavrel
