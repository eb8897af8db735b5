// What kavrel-check tells of a request, read from its output, and the
// request program's answer to hold it against.
#pragma once

#include <string>
#include <vector>

#include "harness/site.hpp"

namespace kavrel_test {

// What the request program answered, as far as replay compares it.
struct answer {
  run_result reply;
  std::string log_line;  // empty when it wrote none
};

bool operator==(const answer& a, const answer& b);

// The program's answer to a request for `key` from `client`, run as the
// tests run or as the web server's user (harness/as_user.hpp).
answer ask(const site& s, const std::string& key, const std::string& client,
           bool as_web_user = false);

// The log line with its date as explain shows it.
std::string undated(const std::string& line);

// The rest of the first line of `text` after a newline that begins with
// `lead`; empty when there is none.
std::string line_after(const std::string& text, const std::string& lead);

// The log line explain tells, empty when it says none is written.
std::string told_log_line(const std::string& out);

// The whole reply of the error page explain names: "the error page
// "HEADING" for 'VALUE'; ...".
std::string told_error_reply(const std::string& reply);

// Holds the reply and the log line explain tells (its output `out`)
// against the program's answer.
void expect_told(const std::string& out, const answer& a, const std::string& context);

// explain's JSON says what its text says: the error page, the decision,
// the log line, and a file that gives no reply.
void expect_json_as_text(const std::string& text, const std::string& json,
                         const std::string& context);

// The files of the rule of `key` in the site's start-up file, one rule to
// a line.
std::vector<std::string> files_of_rule(const site& s, const std::string& key);

}  // namespace kavrel_test
