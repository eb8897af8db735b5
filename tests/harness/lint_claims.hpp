// The lint's claims of what the requests of a rule get, read from its
// messages and held against the request program's answers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "harness/told.hpp"

namespace kavrel_test {

// The claim a message of the lint makes of the requests of its rule, and
// the rule (0 when it makes none).
struct rule_claim {
  std::size_t rule = 0;
  std::string effect;
};

rule_claim claim_of(const std::string& message);

// Holds one claim (its `effect`) against the program's answer to a
// request of its rule.
void expect_claim_holds(const std::string& effect, const answer& a, const std::string& where);

// Holds the lint's word on a device in a rule against one run of the
// program for `client`, which never ended by itself when `endless`: a
// users file that yields bytes leaves every request that reads it (a
// client that can match) without a reply; a page that does gets the log
// line and then bytes without end.
void expect_device_claim(const std::string& message, const std::string& client, const answer& a,
                         bool endless, const std::string& where);

// Holds every claim of the lint of `s` of its rule `rule` against one
// answer of the program to a request of that rule from `client`, and its
// word on the log: that a request answered with its page is logged unless
// the lint warns that the log keeps no line (unwritable-log).
void expect_lint_claims(const site& s, std::size_t rule, const std::string& client, const answer& a,
                        bool endless, const std::string& where);

// The "text" members of a JSON document, unescaped as far as paths and
// messages need.
std::vector<std::string> json_texts(const std::string& json);

// The lint's JSON holds every error of its text `err`, and counts as many.
void expect_json_messages(const std::string& err, const std::string& json,
                          const std::string& where);

}  // namespace kavrel_test
