#include "form/form_reader.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <unistd.h>

#include "base/invariant.hpp"
#include "base/process.hpp"
#include "reply/reply.hpp"

namespace kavrel {

constinit field_arena form_entries;
constinit std::int64_t last_entry_index = -1;
constinit path_text home_dir;
constinit key_text form_key;

namespace {

constexpr std::string_view form_content_type = "application/x-www-form-urlencoded";

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

form_word read_form_word(in_stream& in, char stop, std::int64_t& remaining_bytes) {
  // Even a word without bytes needs room for its terminator, so this comes before the first fill.
  form_word word{form_entries.reserve(0, 0), 0, false};
  for (;;) {
    if (!in.fill()) {
      word.at_input_end = true;
      break;
    }
    std::size_t count = in.available();
    if (remaining_bytes > 0 && static_cast<std::uint64_t>(remaining_bytes) < count) {
      count = static_cast<std::size_t>(remaining_bytes);
    }
    const char* start = in.begin();
    const void* found = std::memchr(start, stop, count);
    std::size_t take =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : count;
    // The stop byte is consumed and counted but not stored. It lies within count, so a positive
    // remaining_bytes never drops below zero.
    std::size_t used = found ? take + 1 : take;
    if (remaining_bytes > 0) remaining_bytes -= static_cast<std::int64_t>(used);
    // The word may move as it grows; what it holds so far moves with it.
    word.text = form_entries.reserve(word.size, take);
    std::memcpy(word.text + word.size, start, take);
    word.size += take;
    in.consume(used);
    if (found || remaining_bytes == 0) break;
  }
  word.text[word.size] = '\0';
  return word;
}

void decode_plus_signs(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '+') *text = ' ';
  }
}

void decode_percent_escapes(char* text) {
  char* out = text;
  const char* in = text;
  while (*in != '\0') {
    // A % with fewer than two characters behind it stays as it is, as in "a%4".
    if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
      unsigned char byte =
          hex_pair_to_byte(static_cast<unsigned char>(in[1]), static_cast<unsigned char>(in[2]));
      in += 3;
      if (byte == 0) break;
      *out++ = static_cast<char>(byte);
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

unsigned char hex_pair_to_byte(unsigned char first, unsigned char second) {
  auto value = [](unsigned char c) -> unsigned {
    // Clearing 0x20 folds the case of letters: "4a" gives 16 * 4 + 10 = 74. Other characters are
    // not refused: G counts as 16, so "G0" gives 256, which the cast turns into 0.
    return c >= 0x41 && c <= 0x7F ? (c & ~0x20u) - 0x37u : c - 0x30u;
  };
  return static_cast<unsigned char>(16u * value(first) + value(second));
}

split_text split_at_first(char* text, char stop) {
  std::size_t length = text[0] == '\0' ? 0 : std::strlen(text);
  // A search, not a copy: the terminator is left out of it on purpose.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  auto* found = static_cast<char*>(std::memchr(text, stop, length));
  if (found == nullptr) {
    // The second zero is the empty value: "Key" ends at text + 5. The caller must own the byte
    // behind the terminator, as reserve ensures.
    text[length + 1] = '\0';
    return {text, text + length + 1, text + length + 2};
  }
  *found = '\0';
  return {text, found + 1, text + length + 1};
}

namespace detail {

void read_form_fields(in_stream& in, std::int64_t remaining_bytes) {
  KAVREL_INVARIANT(remaining_bytes != 0);
  for (std::int64_t i = 0;; ++i) {
    last_entry_index = i;
    form_word word = read_form_word(in, '&', remaining_bytes);
    // Plus signs go first, so that a + decoded from %2B survives. The split comes last, so a
    // decoded %3D separates too.
    decode_plus_signs(word.text);
    decode_percent_escapes(word.text);
    split_text field = split_at_first(word.text, '=');
    // The name and the value stand one behind the other where the word
    // was; what lies behind them is left of the raw word, and free.
    form_entries.keep(static_cast<std::size_t>(field.end - word.text));
    // A bounded body "a=1&" ends after one field; read to the end of input, it gives a second,
    // empty one.
    if (remaining_bytes == 0 || word.at_input_end) return;
  }
}

// One walk over the fields: the last non-empty value of each name wins,
// and an over-long one leaves its buffer over-long.
void take_home_and_key() {
  home_dir.clear();
  form_key.clear();
  for (form_entry entry : form_entries) {
    if (entry.value[0] == '\0') continue;
    if (std::strcmp(entry.name, "Home") == 0) home_dir.assign(entry.value);
    if (std::strcmp(entry.name, "Key") == 0) form_key.assign(entry.value);
  }
  // A Home too long for its buffer can never be an accepted home.
  if (home_dir.overlong()) home_dir.clear();
}

std::int64_t parse_content_length(const char* text) {
  if (text == nullptr) return 0;
  while (is_c_space(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Tested after each digit, so value cannot overflow; a larger length becomes -1, the unbounded
    // mode.
    if (value > std::numeric_limits<std::int32_t>::max()) return -1;
  }
  return negative ? -value : value;
}

void release_form_entries() {
  form_entries.release();
  last_entry_index = -1;
}

}  // namespace detail

namespace {

bool is_form_content_type(const char* content_type) {
  return content_type == nullptr || content_type == form_content_type;
}

// What the environment says of the body: CONTENT_TYPE and CONTENT_LENGTH.
struct body_call {
  bool form_type;
  std::int64_t length;
};

body_call body_call_of_environment() {
  return {is_form_content_type(std::getenv("CONTENT_TYPE")),
          detail::parse_content_length(std::getenv("CONTENT_LENGTH"))};
}

// The call as form_body_expected() read it, for read_form() to take
// instead of reading the environment again.
constinit body_call asked_call{};
constinit bool call_asked = false;

body_call body_call_to_read() {
  if (!call_asked) return body_call_of_environment();
  call_asked = false;
  return asked_call;
}

}  // namespace

bool form_body_expected() {
  asked_call = body_call_of_environment();
  call_asked = true;
  return asked_call.form_type && asked_call.length != 0;
}

void read_form() {
  body_call call = body_call_to_read();
  if (!call.form_type) {
    unread_body_bytes = call.length;
    send_error_page(error_page::wrong_syntax);
  }
  last_entry_index = -1;
  std::int64_t remaining_bytes = call.length;
  if (remaining_bytes != 0) {
    in_stream in(STDIN_FILENO);
    detail::read_form_fields(in, remaining_bytes);
  }
  if (last_entry_index == -1) send_error_page(error_page::wrong_cgi_call);
  detail::take_home_and_key();
  if (form_key.empty()) send_error_page(error_page::empty_or_missing_key);
}

}  // namespace kavrel
