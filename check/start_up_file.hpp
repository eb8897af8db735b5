// The start-up file read exactly as the rule lookup reads it, with the line
// of every token, and the traps of its grouping.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "access/rule_lookup.hpp"
#include "check/comment_tokens.hpp"
#include "check/report.hpp"
#include "driver/reply.hpp"
#include "base/rooms.hpp"

namespace kavrel::check {

// Field 0 is the key; fields 1 to 3 are the paths.
inline constexpr std::array<std::string_view, rule_field_count> field_names = {
    "key", "users file", "OK page", "NOT OK page"};

// The page a request gets when path field `field` cannot be opened.
error_page page_of_field(int field);

struct rule_entry {
  int number = 0;  // from 1, in the order of the file
  key_text key;
  std::array<path_text, rule_field_count - 1> paths;
  std::array<rule_token, rule_field_count> tokens;  // where each field was read
  int fields = rule_field_count;                    // fields this group supplied
  int repeats_rule = 0;  // the earlier rule with the same key; 0 when none

  // Whether some request can select the rule.
  bool used() const { return !key.overlong() && repeats_rule == 0; }
  // The rule whose group supplied the field; 0 when none did.
  int source_of(int field) const { return field < fields ? number : number - 1; }
  const path_text& path(int field) const { return paths[field - 1]; }
};

struct start_up_file {
  bool readable = false;
  std::vector<rule_entry> rules;
  std::vector<placed_token> tokens;  // every token, in order
  std::vector<int> token_rule;       // the rule number of each token
  std::vector<token_run> comments;   // comment-like runs among the tokens
};

// Reads the file at `path`, whose full text has `full_size` bytes, and
// reports a file that cannot be opened or read, or that holds no rule.
start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r);

// Reports the traps of one rule: comment-like tokens that begin in it, an
// over-long key or path, a key that an earlier rule has, and an incomplete
// last group.
void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, report& r);

}  // namespace kavrel::check
