/*
 * Reads what the lint's messages promise about requests and checks each promise against a real
 * answer of the request program. `expect_lint_claims` runs the lint, splits its error output into
 * lines and passes each through `claim_of` and the claim checks. The JSON helpers separately
 * compare the lint's text with its JSON form. Mismatches are non-fatal expectations, so one call
 * can report several.
 */
#include "harness/lint_claims.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "harness/pages.hpp"

namespace kavrel_test {

rule_claim claim_of(const std::string& message) {
  static const std::regex claims(
      ": error: .*(every request of rule (\\d+) ends with \"[^\"]+\""
      "|rule (\\d+) denies everyone"
      "|every request rule (\\d+) (grants|denies) gets the reply header alone, with status 255)");
  std::smatch m;
  if (!std::regex_search(message, m, claims)) return {};
  // Group 1 is the whole claim; groups 2 to 4 hold the rule number of the three alternatives, of
  // which one matches. ": error: rule 3 denies everyone" gives 3 and "rule 3 denies everyone".
  for (std::size_t group : {2u, 3u, 4u}) {
    if (m[group].matched) return {std::stoul(m[group].str()), m[1].str()};
  }
  return {};
}

void expect_claim_holds(const std::string& effect, const answer& a, const std::string& where) {
  if (effect.starts_with("every request of rule")) {
    std::string heading = effect.substr(effect.find('"') + 1);
    // Drops the closing quote, leaving the bare heading.
    heading.pop_back();
    EXPECT_NE(a.reply.out.find("<H1>" + heading + "</H1>"), std::string::npos) << where;
    EXPECT_EQ(a.reply.status, 255) << where;
    EXPECT_EQ(a.log_line, "") << where;
  } else if (effect.ends_with("denies everyone")) {
    EXPECT_TRUE(a.log_line.ends_with("Denied\"")) << where;
  } else {
    bool grants = effect.find(" grants ") != std::string::npos;
    // The claim covers only requests with this verdict; an answer with the other one, or without a
    // log line, is not tested.
    if (a.log_line.ends_with(grants ? "Granted\"" : "Denied\"")) {
      EXPECT_EQ(a.reply.out, header()) << where;
      EXPECT_EQ(a.reply.status, 255) << where;
    }
  }
}

void expect_device_claim(const std::string& message, const std::string& client, const answer& a,
                         bool endless, const std::string& where) {
  if (message.find("a request that reads this users file (any client but an empty or "
                   "over-long one) gets no reply") != std::string::npos) {
    // The message itself excepts these clients, so nothing is expected of them.
    if (!client.empty() && client.size() <= 255) {
      EXPECT_TRUE(endless) << where;
      EXPECT_EQ(a.reply.out, "") << where;
    }
  }
  for (const std::string role : {"OK page", "NOT OK page"}) {
    // The word "this" before the role keeps "OK page" from matching inside "NOT OK page".
    if (message.find("a request that gets this " + role +
                     " writes its log line and then sends bytes without end") ==
        std::string::npos) {
      continue;
    }
    if (a.log_line.ends_with(role == "OK page" ? "Granted\"" : "Denied\"")) {
      EXPECT_TRUE(endless) << where;
    }
  }
}

void expect_lint_claims(const site& s, std::size_t rule, const std::string& client, const answer& a,
                        bool endless, const std::string& where) {
  run_result lint = s.check(home_args());
  bool unlogged = false;
  for (std::size_t from = 0, end; (end = lint.err.find('\n', from)) != std::string::npos;
       from = end + 1) {
    std::string message = lint.err.substr(from, end - from);
    rule_claim c = claim_of(message);
    std::string at = where + "\n" + message;
    // Messages without a claim yield rule 0, so `rule` must count from 1.
    if (c.rule == rule) expect_claim_holds(c.effect, a, at);
    expect_device_claim(message, client, a, endless, at);
    unlogged = unlogged || message.ends_with(" [unwritable-log]");
  }
  // A request answered with its page leaves its line, unless the lint
  // warns that the log keeps none.
  if (a.reply.status == 0) {
    EXPECT_EQ(a.log_line.empty(), unlogged) << where << "\n" << lint.err;
  }
}

std::vector<std::string> json_texts(const std::string& json) {
  std::vector<std::string> texts;
  const std::string lead = "\"text\": \"";
  for (std::size_t at = json.find(lead); at != std::string::npos; at = json.find(lead, at)) {
    std::string& text = texts.emplace_back();
    for (at += lead.size(); at < json.size() && json[at] != '"'; ++at) {
      // Drops the backslash and keeps the next character as it is, which restores quotes and
      // backslashes but would turn an escaped line feed into the letter n.
      if (json[at] == '\\') ++at;
      text += json[at];
    }
  }
  return texts;
}

void expect_json_messages(const std::string& err, const std::string& json,
                          const std::string& where) {
  std::vector<std::string> texts = json_texts(json);
  std::size_t errors = 0;
  const std::string lead = ": error: ";
  for (std::size_t from = 0, end; (end = err.find('\n', from)) != std::string::npos;
       from = end + 1) {
    std::size_t at = err.find(lead, from);
    // A hit past this line's end, or npos, means the line itself is no error, such as a warning.
    if (at >= end) continue;
    ++errors;
    std::string text = err.substr(at + lead.size(), end - at - lead.size());
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << where << json;
  }
  // The comma keeps a count of 1 from matching 12.
  EXPECT_NE(json.find("\"errors\": " + std::to_string(errors) + ","), std::string::npos)
      << where << json;
}

}  // namespace kavrel_test
