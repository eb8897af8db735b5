// Reading the request body: fields cut at "&", decoded, split at "=", and
// the Home and Key values taken from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rooms.hpp"
#include "base/streams.hpp"

namespace kavrel {

struct form_entry {
  char* name;   // zero-terminated; never released
  char* value;  // zero-terminated; never released
};

// The fields in the order in which they came; the table grows with the body.
extern std::vector<form_entry>& form_entries;
extern std::int32_t last_entry_index;

// The last non-empty Home value; empty when there is none or when that
// value is too long to be any accepted home.
extern path_text home_dir;
// The last non-empty Key value. A longer value leaves it over-long: no rule
// can hold such a key.
extern key_text form_key;

// Room of a new field buffer, and the step by which it grows.
inline constexpr std::size_t field_buffer_step = 102400;

// Phase 1. Returns only with form_key non-empty; every fault ends the
// process through its error page.
void read_form();

// The field loop of read_form: reads the body from `in` into form_entries
// and sets last_entry_index. Called only with remaining_bytes not 0.
void read_form_fields(in_stream& in, std::int64_t remaining_bytes);

// Sets home_dir and form_key from the fields read.
void take_home_and_key();

// CONTENT_LENGTH read as a decimal integer. A negative result, also given
// for digits beyond the signed 32-bit range, is a length never reached.
std::int64_t parse_content_length(const char* text);

struct form_word {
  char* text;         // zero-terminated, allocated to its size; never released
  std::size_t size;   // bytes read into it, zero bytes included
  bool at_input_end;  // the word ended because the input did
};

// Reads one raw field up to `stop`, lowering remaining_bytes for every byte
// read; a negative remaining_bytes reads to the end of the input.
form_word read_form_word(in_stream& in, char stop, std::int64_t& remaining_bytes);

// Turns every "+" into a space, in place.
void decode_plus_signs(char* text);

// Replaces each "%" and the two bytes after it by one byte, in place. A "%"
// with fewer than two bytes behind it is kept; a decoded zero byte ends the
// text.
void decode_percent_escapes(char* text);

unsigned char hex_pair_to_byte(unsigned char first, unsigned char second);

// Returns a new text with what stands before the first `stop` and moves
// what stands after it to the front of `text`.
char* split_at_first(char* text, char stop);

}  // namespace kavrel
