// Buffered streams.
#include "base/streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/sys.hpp"
#include "reply/reply.hpp"

namespace kavrel {
namespace {

// Drives the buffered streams against fake system calls and checks order, failures, read sizes and
// separate buffers. The entries of sys are replaced by functions that capture nothing, so the
// bytes written collect in this global. sys is shared by the whole process, so the real calls have
// to be put back after a test or later ones would run on the fakes.
std::string captured;
ssize_t capture(int, const void* buf, std::size_t count) {
  captured.append(static_cast<const char*>(buf), count);
  return static_cast<ssize_t>(count);
}

class Captured : public ::testing::Test {
 protected:
  void SetUp() override {
    captured.clear();
    sys.write = capture;
  }
  void TearDown() override { sys = real_sys_calls(); }
};

TEST_F(Captured, OutStreamKeepsOrderAcrossItsBuffer) {
  out_stream out(1);
  std::string expected;
  // These pieces come to 28890 bytes, 18890 digits and two marks for each number, so the large
  // block below meets a stream already in use.
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i) + ",";
    out.put(piece);
    out.put('|');
    expected += piece + "|";
  }
  std::string big(200000, 'b');
  out.put(big);
  expected += big;
  out.put("tail");
  expected += "tail";
  EXPECT_LT(captured.size(), expected.size());  // nothing goes out before it must
  out.flush();
  EXPECT_EQ(captured, expected);
}

TEST(InStream, ReadFailureCountsAsEnd) {
  sys.read = [](int, void*, std::size_t) -> ssize_t { return errno = EIO, -1; };
  in_stream in(0);
  // -1 stands for the end as well as for a failure; failed() tells them apart.
  EXPECT_EQ(in.get(), -1);
  EXPECT_TRUE(in.failed());
  sys = real_sys_calls();
}

// Each descriptor's bytes are its number, over and over.
ssize_t read_fd_number(int fd, void* buf, std::size_t count) {
  std::memset(buf, 'a' + fd, count);
  return static_cast<ssize_t>(count);
}

TEST(InStream, ReadsNoMoreThanItsReadSize) {
  sys.read = read_fd_number;
  // The fake fills the whole count it is asked for, so available() shows how much the stream
  // requested.
  for (std::size_t size : {std::size_t{1}, std::size_t{100}, in_stream_buffer_size}) {
    in_stream in(3, size);
    ASSERT_TRUE(in.fill());
    EXPECT_EQ(in.available(), size);
  }
  sys = real_sys_calls();
}

TEST(InStream, StreamsOpenAtOnceKeepTheirOwnBuffers) {
  // More streams than there are static buffers, twice over, so that the
  // buffers given back are taken again.
  sys.read = read_fd_number;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<in_stream>> streams;
    for (int fd = 0; fd < 5; ++fd) {
      streams.push_back(std::make_unique<in_stream>(fd));
      ASSERT_TRUE(streams.back()->fill());
    }
    // Checked after all five are filled: with a shared buffer, an earlier stream would show a
    // later one's letter, such as the e of descriptor 4.
    for (int fd = 0; fd < 5; ++fd) {
      in_stream& in = *streams[static_cast<std::size_t>(fd)];
      ASSERT_EQ(in.available(), in_stream_buffer_size);
      EXPECT_EQ(std::string(in.begin(), in.available()),
                std::string(in_stream_buffer_size, static_cast<char>('a' + fd)));
    }
  }
  sys = real_sys_calls();
}

}  // namespace
}  // namespace kavrel
