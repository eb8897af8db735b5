// SIGINT and SIGTERM, sent again and again while the body comes slowly and
// while a large page goes to a slow reader, and a reader that goes away:
// the run goes on as if nothing had happened.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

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
  struct body_case {
    const char* name;
    pipe_case pipes;
    std::size_t pad;    // bytes of a field behind the key
    std::size_t piece;  // bytes written between two interrupts
  };
  const body_case cases[] = {
      {"pieces, blocking pipes", pipe_cases[0], 20000, 97},
      {"pieces, non-blocking pipes", pipe_cases[1], 20000, 97},
      {"one byte at a time", pipe_cases[0], 0, 1},
  };
  for (const body_case& c : cases) {
    served_site s;
    std::string body = s.body() + (c.pad ? "&pad=" + bytes_of(c.pad, 'p') : "");
    process p(s.request_from("10.0.0.1", body), c.pipes.input, c.pipes.nonblocking_output);
    p.wait_until_signals_caught();
    for (std::size_t at = 0; at < body.size(); at += c.piece) {
      ASSERT_TRUE(p.write_in(body.substr(at, c.piece))) << c.name;
      p.interrupt();
      pause_briefly();
    }
    // More of them once the whole body is there, before its end.
    for (int i = 0; i < 10; ++i) p.interrupt();
    p.close_in();
    EXPECT_EQ(p.read_rest_of_out(), s.ok_reply()) << c.name;
    EXPECT_EQ(p.wait(), 0) << c.name;
    EXPECT_EQ(p.err(), "") << c.name;
    std::vector<std::string> lines = s.log_lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    std::optional<log_fields> fields = split_log_line(lines[0]);
    ASSERT_TRUE(fields) << lines[0];
    EXPECT_EQ(fields->verdict, "Access Granted") << c.name;
  }
}

TEST(Signals, RepeatedWhileALargePageGoesToASlowReader) {
  const std::string page = large_page(4 << 20);
  for (const pipe_case& c : pipe_cases) {
    served_site s("10.0.0.1\n", page);
    process p(s.request_from("10.0.0.1", s.body()), c.input, c.nonblocking_output);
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
  served_site s("10.0.0.1\n", large_page(8 << 20));
  process p(s.request_from("10.0.0.1", s.body()));
  ASSERT_TRUE(p.write_in(s.body()));
  p.close_in();
  EXPECT_EQ(p.read_out(1 << 20).size(), 1u << 20);
  p.close_out();
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(p.err(), "");
  std::vector<std::string> lines = s.log_lines();
  ASSERT_EQ(lines.size(), 1u);
  std::optional<log_fields> fields = split_log_line(lines[0]);
  ASSERT_TRUE(fields) << lines[0];
  EXPECT_EQ(*fields, (log_fields{"k", "10.0.0.1", fields->date, "Access Granted"}));
}

}  // namespace
}  // namespace kavrel_test
