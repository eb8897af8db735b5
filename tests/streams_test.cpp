// Buffered streams and the HTML escaping of page values.
#include "base/streams.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <unistd.h>

#include "driver/reply.hpp"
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

TEST_F(Captured, HtmlEscaping) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain/path.ini", "plain/path.ini"},
      {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
      {"%s %d %%", "%s %d %%"},
      {"&&", "&amp;&amp;"},
      {"'\xff", "'\xff"},
  };
  for (const auto& c : cases) {
    captured.clear();
    out_stream out(1);
    put_html_escaped(out, c.in);
    out.flush();
    EXPECT_EQ(captured, c.out) << c.in;
  }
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
