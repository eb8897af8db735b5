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

// A host name of 200 bytes, unique to the request; even requests come from
// granted hosts, odd ones from denied hosts.
std::string host_of(int round, int i) {
  std::string host =
      (i % 2 == 0 ? "granted." : "denied.") + std::to_string(round) + "." + std::to_string(i) + ".";
  return host + bytes_of(200 - host.size(), 'h');
}

// An address unique to the request, granted by "10.1.".
std::string address_of(int round, int i) {
  return "10.1." + std::to_string(round) + "." + std::to_string(i);
}

struct load_case {
  const char* name;
  int rounds;
  std::string users;
  const char* variable;  // the one that names the client
  std::string (*client)(int round, int i);
  bool (*granted)(int i);
};

const load_case load_cases[] = {
    {"long host names, granted and denied", 50, "granted.\n", "REMOTE_HOST", host_of,
     [](int i) { return i % 2 == 0; }},
    {"addresses, all granted", 12, "10.1.\n", "REMOTE_ADDR", address_of, [](int) { return true; }},
};

// Every round starts `at_once` requests, which all wait for their bodies,
// and then lets them race; every line of the log must come out whole, once
// for each request, with its verdict.
TEST(Load, ManyRequestsAtOnceKeepEveryLogLineWhole) {
  for (const load_case& c : load_cases) {
    served_site s(c.users);
    const std::string body = s.body();
    for (int round = 0; round < c.rounds; ++round) {
      std::vector<std::unique_ptr<process>> batch;
      for (int i = 0; i < at_once; ++i) {
        std::string client = std::string(c.variable) + "=" + c.client(round, i);
        batch.push_back(std::make_unique<process>(s.request(body, {client})));
      }
      for (auto& p : batch) {
        ASSERT_TRUE(p->write_in(body)) << c.name;
        p->close_in();
      }
      for (int i = 0; i < at_once; ++i) {
        process& p = *batch[static_cast<std::size_t>(i)];
        ASSERT_EQ(p.read_rest_of_out(), c.granted(i) ? s.ok_reply() : s.not_ok_reply()) << c.name;
        ASSERT_EQ(p.wait(), 0) << c.name;
      }
    }
    std::string log = s.log();
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.back(), '\n') << c.name;
    std::map<std::string, std::string> verdicts;
    for (const std::string& line : s.log_lines()) {
      std::optional<log_fields> fields = split_log_line(line);
      ASSERT_TRUE(fields) << c.name << ": " << line;
      ASSERT_EQ(fields->key, "k") << line;
      EXPECT_TRUE(verdicts.emplace(fields->client, fields->verdict).second)
          << c.name << ": logged twice: " << fields->client;
    }
    ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(at_once * c.rounds)) << c.name;
    for (int round = 0; round < c.rounds; ++round) {
      for (int i = 0; i < at_once; ++i) {
        EXPECT_EQ(verdicts[c.client(round, i)], c.granted(i) ? "Access Granted" : "Access Denied")
            << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace kavrel_test
