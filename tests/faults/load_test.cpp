// Many requests at once, all appending to one log.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "faults/fault_harness.hpp"

namespace kavrel_test {
namespace {

constexpr int at_once = 64;
constexpr int rounds = 50;

// A host name of 200 bytes, unique to the request; even requests come from
// granted hosts, odd ones from denied hosts.
std::string host_of(int round, int i) {
  std::string host =
      (i % 2 == 0 ? "granted." : "denied.") + std::to_string(round) + "." + std::to_string(i) + ".";
  return host + bytes_of(200 - host.size(), 'h');
}

// Splits a log line into its key, client and verdict; false when its layout
// is broken.
bool parse_line(const std::string& line, std::string& client, std::string& verdict) {
  const std::string head = "\"k\", \"";
  std::size_t client_end = line.find("\", \"", head.size());
  if (line.compare(0, head.size(), head) != 0 || client_end == std::string::npos) return false;
  client = line.substr(head.size(), client_end - head.size());
  std::size_t date_end = client_end + 4 + 24;
  if (line.compare(date_end, 4, "\", \"") != 0) return false;
  verdict = line.substr(date_end + 4);
  return verdict == "Access Granted\"" || verdict == "Access Denied\"";
}

TEST(Load, ManyRequestsAtOnceKeepEveryLogLineWhole) {
  site s("granted.\n");
  const std::string body = s.body();
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<process>> batch;
    for (int i = 0; i < at_once; ++i) {
      std::vector<std::string> env = s.env(body);
      env.push_back("REMOTE_HOST=" + host_of(round, i));
      batch.push_back(std::make_unique<process>(env));
    }
    // All of them are started and waiting for their bodies; now they race.
    for (auto& p : batch) {
      ASSERT_TRUE(p->write_in(body));
      p->close_in();
    }
    for (int i = 0; i < at_once; ++i) {
      process& p = *batch[static_cast<std::size_t>(i)];
      ASSERT_EQ(p.read_rest_of_out(), i % 2 == 0 ? s.ok_reply() : s.not_ok_reply());
      ASSERT_EQ(p.wait(), 0);
    }
  }
  std::string log = s.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  std::map<std::string, std::string> verdicts;
  for (const std::string& line : s.log_lines()) {
    std::string client, verdict;
    ASSERT_TRUE(parse_line(line, client, verdict)) << line;
    EXPECT_TRUE(verdicts.emplace(client, verdict).second) << "logged twice: " << client;
  }
  ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(at_once * rounds));
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < at_once; ++i) {
      EXPECT_EQ(verdicts[host_of(round, i)], i % 2 == 0 ? "Access Granted\"" : "Access Denied\"");
    }
  }
}

}  // namespace
}  // namespace kavrel_test
