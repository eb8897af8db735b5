// Many requests at once, all appending to one log.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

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

TEST(Load, ManyRequestsAtOnceKeepEveryLogLineWhole) {
  served_site s("granted.\n");
  const std::string body = s.body();
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<process>> batch;
    for (int i = 0; i < at_once; ++i) {
      batch.push_back(
          std::make_unique<process>(s.request(body, {"REMOTE_HOST=" + host_of(round, i)})));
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
    std::optional<log_fields> fields = split_log_line(line);
    ASSERT_TRUE(fields) << line;
    ASSERT_EQ(fields->key, "k") << line;
    EXPECT_TRUE(verdicts.emplace(fields->client, fields->verdict).second)
        << "logged twice: " << fields->client;
  }
  ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(at_once * rounds));
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < at_once; ++i) {
      EXPECT_EQ(verdicts[host_of(round, i)], i % 2 == 0 ? "Access Granted" : "Access Denied");
    }
  }
}

}  // namespace
}  // namespace kavrel_test
