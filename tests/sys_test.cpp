// The system call seam: EINTR, short transfers and failures.
#include "base/sys.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kavrel {
namespace {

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

TEST_F(SysSeam, WriteAllRetriesInterruptsAndShortWrites) {
  fake::interrupts = 3;
  fake::chunk = 2;
  EXPECT_TRUE(write_all(1, "abcdefg", 7));
  EXPECT_EQ(fake::written, "abcdefg");
  EXPECT_EQ(fake::calls, 3 + 4);
}

TEST_F(SysSeam, WriteAllReportsFailure) {
  fake::fail_errno = EPIPE;
  EXPECT_FALSE(write_all(1, "abc", 3));
}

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

}  // namespace
}  // namespace kavrel
