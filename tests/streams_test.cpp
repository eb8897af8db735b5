// Buffered streams.
#include "base/streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <unistd.h>

#include "base/sys.hpp"

namespace kavrel {
namespace {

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
  EXPECT_EQ(in.get(), -1);
  EXPECT_TRUE(in.failed());
  sys = real_sys_calls();
}

}  // namespace
}  // namespace kavrel
