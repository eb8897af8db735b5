// kavrel-check: the start-up file read as the lookup reads it, each rule
// with the tokens of its fields, and the traps of each rule's shape.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rooms.hpp"
#include "check/common/report.hpp"
#include "check/common/rule_fields.hpp"
#include "check/common/token_list.hpp"
#include "check/lint/comments.hpp"

namespace kavrel::check {

// A rule of the start-up file: its fields are tokens of the file's list.
struct rule_entry {
  std::size_t number = 0;       // from 1, in the order of the file
  std::size_t first_token = 0;  // the key
  int fields = rule_field_count;
  std::size_t repeats_rule = 0;  // the earlier rule with the same key; 0 when none
  bool key_overlong = false;
  bool key_empty = false;  // it begins with a zero byte

  // Whether some request can select the rule.
  bool used() const { return !key_overlong && !key_empty && repeats_rule == 0; }
  // The rule whose group supplied the field; 0 when none did.
  std::size_t source_of(rule_field field) const {
    return field_index(field) < fields ? number : number - 1;
  }
};

struct start_up_file {
  bool readable = false;
  token_list tokens;  // every token, in order
  std::vector<rule_entry> rules;
  std::vector<token_run> comments;  // comment-like runs among the tokens

  // The token that holds the field of the rule (from the rule before for a
  // field the last group lacks); none for a field no group supplied.
  std::optional<std::size_t> token_of(const rule_entry& rule, rule_field field) const;
  std::string field_text(const rule_entry& rule, rule_field field) const;
  // The field as the request program holds it: over-long when cut.
  path_text path(const rule_entry& rule, rule_field field) const;
  std::size_t line_of(const rule_entry& rule, rule_field field) const;
  std::size_t rule_of_token(std::size_t token) const;
};

// Reads the file at `path`, whose full text has `full_size` bytes, and
// reports a file that cannot be opened or read, or that holds no rule.
start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r);

// Reports the traps of one rule: comment-like tokens that begin in it, an
// over-long key or path, a key that an earlier rule has, and an incomplete
// last group. `stop` is the field whose file the lookup cannot open first,
// if any: only there do the rule's requests end. `next_comment` walks the
// file's comment runs in order.
void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, std::optional<rule_field> stop,
                       std::size_t& next_comment, report& r);

}  // namespace kavrel::check
