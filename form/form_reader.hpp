// Reading the request body: fields cut at "&", decoded, split at "=", and
// the Home and Key values taken from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rooms.hpp"
#include "base/streams.hpp"
#include "form/field_arena.hpp"

namespace kavrel {

// The fields in the order in which they came, each repeat a field of its
// own; kept until the process ends.
extern field_arena form_entries;
// Slot of the last field read, counting from 0; -1 while none has been
// read. 64 bits wide: a body read to its end may hold any number of fields.
extern std::int64_t last_entry_index;

// The last non-empty Home value; empty when there is none or when that
// value is too long to be any accepted home.
extern path_text home_dir;
// The last non-empty Key value. A longer value leaves it over-long: no rule
// can hold such a key.
extern key_text form_key;

// Phase 1. Returns only with form_key non-empty; every fault ends the
// process through its error page.
void read_form();

// Whether read_form() will read a body: the request is a form submission
// (no content type, or the form's) with a CONTENT_LENGTH other than 0.
// Otherwise it ends with its error page before it reads anything. The
// next read_form() takes both variables as this call read them.
bool form_body_expected();

struct form_word {
  char* text;         // zero-terminated, the open word of form_entries
  std::size_t size;   // bytes read into it, zero bytes included
  bool at_input_end;  // the word ended because the input did
};

// Reads one raw field up to `stop` into the open word of form_entries,
// lowering remaining_bytes for every byte read; a negative remaining_bytes
// reads to the end of the input. The text has room for two bytes behind
// its `size` bytes, and lasts until the next word is read unless it is kept.
form_word read_form_word(in_stream& in, char stop, std::int64_t& remaining_bytes);

// Turns every "+" into a space, in place.
void decode_plus_signs(char* text);

// Replaces each "%" and the two bytes after it by one byte, in place. A "%"
// with fewer than two bytes behind it is kept; a decoded zero byte ends the
// text.
void decode_percent_escapes(char* text);

// The byte that "%" and these two bytes stand for. Each byte counts as a
// hexadecimal digit whether it is one or not: 0x41 to 0x7F as a letter
// ((byte & ~0x20) - 0x37), every other byte as a decimal digit
// (byte - 0x30), modulo 256; so "zz" gives 'S', "G0" a zero byte, and a
// real digit of either case its usual value.
unsigned char hex_pair_to_byte(unsigned char first, unsigned char second);

struct split_text {
  char* head;  // what stood before the first stop byte; all of it when none
  char* rest;  // what stood after it; empty when there is none
  char* end;   // the byte behind the rest's terminator
};

// Cuts `text` at its first `stop`, in place: the stop byte becomes the
// head's terminator, and the rest follows it. A text without `stop` gets
// its empty rest in the byte behind its terminator, which must be room of
// the text's.
split_text split_at_first(char* text, char stop);

// Steps of read_form, for the tests and the fuzz targets.
namespace detail {

// The field loop: reads the body from `in` into form_entries and sets
// last_entry_index. Called only with remaining_bytes not 0.
void read_form_fields(in_stream& in, std::int64_t remaining_bytes);

// Sets home_dir and form_key from the fields read.
void take_home_and_key();

// CONTENT_LENGTH read as a decimal integer. A negative result, also given
// for digits beyond the signed 32-bit range, is a length never reached.
std::int64_t parse_content_length(const char* text);

// Forgets the fields read, so that one process may read many forms.
void release_form_entries();

}  // namespace detail

}  // namespace kavrel
