// Hostile requests: huge bodies, a great many fields, values of 100 KB in
// every field and every variable the program reads, and standard input
// that cannot be read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/log_fields.hpp"
#include "harness/site.hpp"

namespace kavrel_test {
namespace {

constexpr std::size_t big = 100 * 1024;

const std::string wrong_syntax = error_reply(page::wrong_syntax);
const std::string no_key = error_reply(page::empty_or_missing_key);
const std::string no_start_up =
    error_reply(page::missing_start_up_file, "/dormast/conf/kavrel.ini");

run_result request(const std::vector<std::string>& env, const std::string& body) {
  return run_kavrel({.env = env, .body = body});
}

// The environment of a form submission of `body` from a granted client.
std::vector<std::string> env_of(const std::string& body) {
  return form_env(body, {"REMOTE_ADDR=10.0.0.1"});
}

TEST(HugeBodies, HundredMegabytes) {
  served_site s;
  const std::string junk = "pad=" + bytes_of(100'000'000, 'j');
  struct body_case {
    const char* name;
    std::string body;
    std::string length;  // CONTENT_LENGTH
  };
  const std::string key_first = s.body() + "&" + junk;
  const std::string key_last = junk + "&" + s.body();
  const std::vector<body_case> cases = {
      {"key first", key_first, std::to_string(key_first.size())},
      {"key last, read to the end", key_last, "-1"},
      {"count stops before the junk ends", key_first, std::to_string(s.body().size() + 1000)},
  };
  for (const body_case& c : cases) {
    std::vector<std::string> env = env_of(c.body);
    env[1] = "CONTENT_LENGTH=" + c.length;
    run_result r = request(env, c.body);
    EXPECT_EQ(r.out, s.ok_reply()) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
  EXPECT_EQ(s.log_lines().size(), cases.size());
}

TEST(HugeBodies, HundredThousandFields) {
  served_site s;
  std::string body;
  for (int i = 0; i < 99'999; ++i) body += "f" + std::to_string(i) + "=v&";
  body += s.body();
  run_result r = request(env_of(body), body);
  EXPECT_EQ(r.out, s.ok_reply());
  EXPECT_EQ(r.status, 0);

  std::string empty_fields(100'000, '&');
  r = request(env_of(empty_fields), empty_fields);
  EXPECT_EQ(r.out, no_key);
  EXPECT_EQ(r.status, 255);
}

TEST(BigValues, InEveryField) {
  served_site s;
  const std::string value = bytes_of(big, 'v');
  struct field_case {
    const char* name;
    std::string body;
    std::string reply;
  };
  const std::vector<field_case> cases = {
      {"other field", "x=" + value + "&" + s.body() + "&y=" + value, s.ok_reply()},
      {"field name", value + "=v&" + s.body(), s.ok_reply()},
      {"Key", "Home=" + s.home() + "&Key=" + value,
       error_reply(page::missing_key, bytes_of(67, 'v') + "...")},
      // A Home too long to be accepted leaves the fixed locations.
      {"Home", "Home=" + value + "&Key=k", no_start_up},
      {"Home and Key", "Home=" + value + "&Key=" + value, no_start_up},
  };
  for (const field_case& c : cases) {
    run_result r = request(env_of(c.body), c.body);
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.reply == s.ok_reply() ? 0 : 255) << c.name;
  }
}

TEST(BigValues, InEveryVariableRead) {
  served_site s;
  const std::string body = s.body();
  const std::string length = std::to_string(body.size());
  struct variable_case {
    const char* name;
    std::string variable;
    std::string reply;
  };
  const std::vector<variable_case> cases = {
      {"CONTENT_TYPE", "CONTENT_TYPE=" + bytes_of(big, 't'), wrong_syntax},
      {"CONTENT_LENGTH zeros", "CONTENT_LENGTH=" + bytes_of(big - length.size(), '0') + length,
       s.ok_reply()},
      {"CONTENT_LENGTH spaces", "CONTENT_LENGTH=" + bytes_of(big - length.size(), ' ') + length,
       s.ok_reply()},
      // Beyond the 32-bit range: the body is read to its end.
      {"CONTENT_LENGTH nines", "CONTENT_LENGTH=" + bytes_of(big, '9'), s.ok_reply()},
      {"CONTENT_LENGTH trailing junk", "CONTENT_LENGTH=" + length + bytes_of(big, 'x'),
       s.ok_reply()},
      // An identity too long to hold is denied, whatever the users file says.
      {"REMOTE_HOST", "REMOTE_HOST=10.0.0.1" + bytes_of(big, 'h'), s.not_ok_reply()},
      {"REMOTE_ADDR", "REMOTE_ADDR=10.0.0.1" + bytes_of(big, 'a'), s.not_ok_reply()},
      {"a variable not read", "QUERY_STRING=" + bytes_of(big, 'q'), s.ok_reply()},
  };
  for (const variable_case& c : cases) {
    std::vector<std::string> env = env_of(body);
    std::string name = c.variable.substr(0, c.variable.find('='));
    // The variable replaces the one of the same name.
    std::erase_if(env, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
    env.push_back(c.variable);
    run_result r = request(env, body);
    EXPECT_EQ(r.out, c.reply) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, c.reply == wrong_syntax ? 255 : 0) << c.name;
  }
  // The over-long identities are logged as their first 255 bytes and "...".
  std::vector<std::string> lines = s.log_lines();
  ASSERT_EQ(lines.size(), cases.size() - 1);
  for (const char* fill : {"h", "a"}) {
    std::string shown = "10.0.0.1" + bytes_of(255 - 8, fill[0]) + "...";
    bool logged = false;
    for (const std::string& line : lines) {
      std::optional<log_fields> fields = split_log_line(line);
      ASSERT_TRUE(fields) << line;
      logged = logged || *fields == log_fields{"k", shown, fields->date, "Access Denied"};
    }
    EXPECT_TRUE(logged) << fill;
  }
}

// A read of standard input that fails ends the body as its end does.
TEST(FailingInput, EndsTheBody) {
  served_site s;
  for (input_kind kind : {input_kind::write_only, input_kind::directory, input_kind::closed}) {
    process p({.env = env_of(s.body())}, kind);
    EXPECT_EQ(p.read_rest_of_out(), no_key) << static_cast<int>(kind);
    EXPECT_EQ(p.wait(), 255) << static_cast<int>(kind);
    EXPECT_EQ(p.err(), "") << static_cast<int>(kind);
  }
  EXPECT_EQ(s.log(), "");
}

}  // namespace
}  // namespace kavrel_test
