// The lookup of the access rule in the start-up file, below the accepted
// home that the form names (access/accepted_homes.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "access/accepted_homes.hpp"
#include "access/tokens.hpp"
#include "base/invariant.hpp"
#include "base/rooms.hpp"
#include "base/streams.hpp"
#include "reply/reply.hpp"

namespace kavrel {

extern path_text start_up_path;
extern path_text log_path;
extern path_text users_path;
extern path_text ok_page_path;
extern path_text not_ok_page_path;

// The fields of an access rule, in the order of the start-up file.
inline constexpr int rule_field_count = 4;

// Where a field of the last group read stands in the start-up file.
struct rule_token {
  std::size_t line = 0;  // counted only when the reader counts lines
  std::size_t size = 0;  // the bytes of its text, however many its buffer holds
};

// Reads the start-up file's access rules, four tokens at a time, into the
// key buffer and the three path buffers it is given. A field the file no
// longer supplies keeps what the group before left in its buffer; the group
// short of tokens is the last one read.
class rule_reader {
 public:
  rule_reader(in_stream& in, key_text& key, path_text& users, path_text& ok_page,
              path_text& not_ok_page, line_counting lines = line_counting::off)
      : tokens_in_(in, lines),
        key_(key),
        paths_{&users, &ok_page, &not_ok_page},
        count_lines_(lines == line_counting::on) {}

  // Reads the next group; false when the file yields no token for it.
  bool next();
  // Fields the last group supplied, 1 to 4.
  int fields() const { return fields_; }
  // Field 0 is the key, 1 to 3 the paths; a field the last group did not
  // supply tells where its value was read.
  const rule_token& token(int field) const {
    KAVREL_INVARIANT(field >= 0 && field < rule_field_count);
    return tokens_[field];
  }

 private:
  template <std::size_t Room>
  bool read_field(int field, text_buffer<Room>& into);

  token_reader tokens_in_;
  key_text& key_;
  path_text* paths_[rule_field_count - 1];
  bool count_lines_;
  bool ended_ = false;
  int fields_ = 0;
  rule_token tokens_[rule_field_count];
};

// Whether a rule with `rule_key` is the rule of the form key `wanted`.
bool key_selects_rule(const key_text& rule_key, const key_text& wanted);

// The buffers a lookup fills: the two locations, and the three files of
// the rule read last.
struct rule_paths {
  path_text& start_up;
  path_text& log;
  path_text& users;
  path_text& ok_page;
  path_text& not_ok_page;
};

// The process-wide buffers of the request program.
rule_paths request_rule_paths();

// The step of the lookup that failed: the error page a request gets, and
// the value the page names.
struct lookup_failure {
  error_page page;
  std::string_view value;
  bool cut = false;  // the value is the kept head of an over-long text
};

// What a lookup found.
struct lookup_result {
  std::optional<lookup_failure> failure;  // none: the rule and its files are there
  std::size_t rule_number = 0;            // from 1; 0 when no rule was selected
  std::size_t rule_line = 0;              // of its key, when lines were counted
};

// The descriptors of the rule's three files as the lookup opened them,
// for the confinement's second step to make its rules from: the files it
// narrows the process to are then the very files the lookup found.
struct kept_rule_files {
  int fds[rule_field_count - 1] = {-1, -1, -1};
  // All three were kept. Where descriptors ran short, the lookup gives up
  // keeping them and opens and closes each file in turn, as it does when
  // it keeps none, so that it never fails where that would succeed.
  bool whole = false;

  void close_all();
};

// The request's: filled by find_access_rule(), emptied by the second step.
extern kept_rule_files rule_files_kept;

// The lookup of phase 2 for the key `key` below `prefix`: builds the
// locations, reads the start-up file up to the first rule of the key and
// opens the rule's three files in turn (kept as finish_lookup() says). The
// result names the first step that failed, or none.
lookup_result look_up_rule(std::string_view prefix, const key_text& key, const rule_paths& into,
                           line_counting lines = line_counting::off,
                           kept_rule_files* keep = nullptr);

// The steps of the lookup after the reading of the start-up file, which
// selected rule `rule_number` (0: none) with its paths in `into`: "Missing
// key" when none was selected, else the rule's three files opened in turn,
// and closed again unless `keep` takes them. A failed lookup keeps none.
lookup_result finish_lookup(const key_text& key, const rule_paths& into, std::size_t rule_number,
                            std::size_t rule_line = 0, kept_rule_files* keep = nullptr);

// Phase 2: the lookup of form_key below home_dir, when it is accepted, into
// the process-wide buffers. Returns only when the rule was found and its
// three files could be opened, kept in rule_files_kept; every fault ends
// the process through its page. An accepted homes file that cannot be read ends it with "Missing
// start-up file" naming that file.
void find_access_rule();

namespace detail {

// The reading of the lookup: rules from `in` until the first whose key is
// `key`, its paths left in `users`, `ok_page` and `not_ok_page`. The
// selected rule's number from 1, or 0 when none has the key.
std::size_t read_access_rules(in_stream& in, const key_text& key, path_text& users,
                              path_text& ok_page, path_text& not_ok_page,
                              std::size_t* key_line = nullptr);

}  // namespace detail

}  // namespace kavrel
