// SIGINT and SIGTERM, sent again and again while the body comes slowly and
// while a large page goes to a slow reader, and a reader that goes away:
// the run goes on as if nothing had happened.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "faults/fault_harness.hpp"

namespace kavrel_test {
namespace {

void pause_briefly() {
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A page of `size` bytes holding every byte value, line ends among them.
std::string large_page(std::size_t size) {
  std::string page(size, '\0');
  for (std::size_t i = 0; i < size; ++i) page[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return page;
}

struct pipe_case {
  const char* name;
  input_kind input;
  bool nonblocking_output;
};

const pipe_case pipe_cases[] = {
    {"blocking pipes", input_kind::pipe, false},
    {"non-blocking pipes", input_kind::nonblocking, true},
};

TEST(Signals, RepeatedWhileTheBodyComesSlowly) {
  for (const pipe_case& c : pipe_cases) {
    site s;
    // The fields behind the key make the body long enough to come in many
    // pieces.
    std::string body = s.body() + "&pad=" + bytes_of(20000, 'p');
    process p(s.env(body), c.input, c.nonblocking_output);
    p.wait_until_signals_caught();
    for (std::size_t at = 0; at < body.size(); at += 97) {
      ASSERT_TRUE(p.write_in(body.substr(at, 97))) << c.name;
      p.interrupt();
      pause_briefly();
    }
    p.close_in();
    EXPECT_EQ(p.read_rest_of_out(), s.ok_reply()) << c.name;
    EXPECT_EQ(p.wait(), 0) << c.name;
    EXPECT_EQ(p.err(), "") << c.name;
    EXPECT_EQ(s.log_lines().size(), 1u) << c.name;
  }
}

TEST(Signals, RepeatedWhileALargePageGoesToASlowReader) {
  const std::string page = large_page(4 << 20);
  for (const pipe_case& c : pipe_cases) {
    site s("10.0.0.1\n", page);
    process p(s.env(s.body()), c.input, c.nonblocking_output);
    p.wait_until_signals_caught();
    ASSERT_TRUE(p.write_in(s.body())) << c.name;
    p.close_in();
    std::string reply;
    for (int reads = 0;; ++reads) {
      std::string part = p.read_out(4096);
      if (part.empty()) break;
      reply += part;
      p.interrupt();
      if (reads % 16 == 0) pause_briefly();
    }
    EXPECT_TRUE(reply == s.ok_reply()) << c.name << ": " << reply.size() << " bytes";
    EXPECT_EQ(p.wait(), 0) << c.name;
    EXPECT_EQ(p.err(), "") << c.name;
  }
}

TEST(Signals, ReaderGoneHalfWayThroughALargePage) {
  site s("10.0.0.1\n", large_page(8 << 20));
  process p(s.env(s.body()));
  ASSERT_TRUE(p.write_in(s.body()));
  p.close_in();
  EXPECT_EQ(p.read_out(1 << 20).size(), 1u << 20);
  p.close_out();
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(p.err(), "");
  std::vector<std::string> lines = s.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 18), "\"k\", \"10.0.0.1\", \"");
  EXPECT_EQ(lines[0].substr(42), "\", \"Access Granted\"");
}

}  // namespace
}  // namespace kavrel_test
