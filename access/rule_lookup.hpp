// The fixed locations, the accepted homes and the lookup of the access rule
// in the start-up file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/rooms.hpp"
#include "base/streams.hpp"

namespace kavrel {

inline constexpr std::string_view start_up_file_location = "/dormast/conf/kavrel.ini";
inline constexpr std::string_view access_log_location = "/dormast/log/kavrel.log";

// Longest accepted home: room for the longer location behind it.
inline constexpr std::size_t accepted_home_room = 255 - start_up_file_location.size();

extern path_text start_up_path;
extern path_text log_path;
extern path_text users_path;
extern path_text ok_page_path;
extern path_text not_ok_page_path;

// The file whose tokens are the accepted homes; fixed when the program is
// built, never taken from a request.
extern const char* accepted_homes_file;

// Whether an entry of the accepted homes file accepts `home`.
bool entry_accepts_home(std::string_view entry, std::string_view home);

// Whether `home` is a token of the accepted homes file. Entries longer than
// accepted_home_room are never accepted; a missing file accepts nothing.
bool is_accepted_home(std::string_view home);

// Sets start_up_path and log_path below `prefix`, joined unchanged.
void build_locations(std::string_view prefix);

// The fields of an access rule, in the order of the start-up file.
inline constexpr int rule_field_count = 4;

// Where a field of the last group read stands in the start-up file.
struct rule_token {
  std::size_t line = 0;  // counted only when the reader counts lines
  std::size_t size = 0;  // the token's bytes, however many its buffer holds
};

// Whether the rule reader keeps the line of each field it reads.
enum class line_counting { off, on };

// Reads the start-up file's access rules, four tokens at a time, into the
// key buffer and the three path buffers it is given. A field the file no
// longer supplies keeps what the group before left in its buffer; the group
// short of tokens is the last one read.
class rule_reader {
 public:
  rule_reader(in_stream& in, key_text& key, path_text& users, path_text& ok_page,
              path_text& not_ok_page, line_counting lines = line_counting::off)
      : in_(in),
        key_(key),
        paths_{&users, &ok_page, &not_ok_page},
        count_lines_(lines == line_counting::on) {}

  // Reads the next group; false when the file yields no token for it.
  bool next();
  // Fields the last group supplied, 1 to 4.
  int fields() const { return fields_; }
  // Field 0 is the key, 1 to 3 the paths; a field the last group did not
  // supply tells where its value was read.
  const rule_token& token(int field) const { return tokens_[field]; }

 private:
  bool read_field(std::string_view& token, int field);

  in_stream& in_;
  key_text& key_;
  path_text* paths_[rule_field_count - 1];
  bool count_lines_;
  bool ended_ = false;
  int fields_ = 0;
  std::size_t line_ = 1;
  std::string scratch_;
  rule_token tokens_[rule_field_count];
};

// Whether a rule with `rule_key` is the rule of the form key `wanted`.
bool key_selects_rule(const key_text& rule_key, const key_text& wanted);

// Phase 2. Returns only when the rule of form_key was found and its three
// files could be opened; every fault ends the process through its page.
void find_access_rule();

// Reads rules from the start-up file four tokens at a time until the one
// whose key is form_key, filling the three path buffers. A group short of
// tokens keeps the earlier group's values in the fields it lacks. True when
// a rule matched.
bool read_access_rules(in_stream& in);

}  // namespace kavrel
