#include "form/form_reader.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <unistd.h>

#include "base/never_destroyed.hpp"
#include "base/process.hpp"
#include "driver/reply.hpp"

namespace kavrel {

namespace {
constinit never_destroyed<std::vector<form_entry>> entries;
}  // namespace

std::vector<form_entry>& form_entries = entries.value;
constinit std::int32_t last_entry_index = -1;
constinit path_text home_dir;
constinit key_text form_key;

namespace {

constexpr std::string_view form_content_type = "application/x-www-form-urlencoded";

void* checked_realloc(void* block, std::size_t size) {
  void* result = std::realloc(block, size);
  if (result == nullptr) out_of_memory();
  return result;
}

// Appends bytes to a field buffer of `room` text bytes plus its terminator,
// growing it in steps of field_buffer_step. A word not yet allocated gets
// `room` as it stands: the whole word when its end is in sight.
void append_to_word(form_word& word, std::size_t& room, const char* bytes, std::size_t count) {
  if (word.text == nullptr || count > room - word.size) {
    if (count > room - word.size) {
      std::size_t steps = (word.size + count - room + field_buffer_step - 1) / field_buffer_step;
      room += steps * field_buffer_step;
    }
    word.text = static_cast<char*>(checked_realloc(word.text, room + 1));
  }
  std::memcpy(word.text + word.size, bytes, count);
  word.size += count;
}

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The last non-empty value of the field `name` goes into `target`; an
// over-long one leaves it over-long.
template <std::size_t Room>
void take_last_value(std::string_view name, text_buffer<Room>& target) {
  target.clear();
  for (std::int32_t i = 0; i <= last_entry_index; ++i) {
    const form_entry& entry = form_entries[static_cast<std::size_t>(i)];
    if (entry.value[0] != '\0' && name == entry.name) target.assign(entry.value);
  }
}

}  // namespace

std::int64_t parse_content_length(const char* text) {
  if (text == nullptr) return 0;
  while (is_c_space(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return -1;
  }
  return negative ? -value : value;
}

form_word read_form_word(in_stream& in, char stop, std::int64_t& remaining_bytes) {
  std::size_t room = 0;
  form_word word{nullptr, 0, false};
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
    std::size_t used = found ? take + 1 : take;
    if (remaining_bytes > 0) remaining_bytes -= static_cast<std::int64_t>(used);
    bool ends = found || remaining_bytes == 0;
    // A word that lies whole in the stream's buffer is taken at its size.
    if (ends && word.text == nullptr) room = take;
    append_to_word(word, room, start, take);
    in.consume(used);
    if (ends) break;
  }
  if (word.text == nullptr) word.text = static_cast<char*>(checked_realloc(nullptr, 1));
  word.text[word.size] = '\0';
  if (room > word.size) word.text = static_cast<char*>(checked_realloc(word.text, word.size + 1));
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
    return c >= 0x41 && c <= 0x7F ? (c & ~0x20u) - 0x37u : c - 0x30u;
  };
  return static_cast<unsigned char>(16u * value(first) + value(second));
}

char* split_at_first(char* text, char stop) {
  std::size_t length = std::strlen(text);
  const char* found = static_cast<const char*>(std::memchr(text, stop, length));
  std::size_t before = found ? static_cast<std::size_t>(found - text) : length;
  char* head = static_cast<char*>(checked_realloc(nullptr, before + 1));
  std::memcpy(head, text, before);
  head[before] = '\0';
  std::size_t rest = found ? length - before - 1 : 0;
  std::memmove(text, text + length - rest, rest);
  text[rest] = '\0';
  return head;
}

void read_form_fields(in_stream& in, std::int64_t remaining_bytes) {
  form_entries.clear();
  for (std::int32_t i = 0;; ++i) {
    last_entry_index = i;
    form_word word = read_form_word(in, '&', remaining_bytes);
    decode_plus_signs(word.text);
    decode_percent_escapes(word.text);
    char* name = split_at_first(word.text, '=');
    form_entries.push_back(form_entry{name, word.text});
    if (remaining_bytes == 0 || word.at_input_end) return;
  }
}

void take_home_and_key() {
  take_last_value("Home", home_dir);
  // A Home too long for its buffer can never be an accepted home.
  if (home_dir.overlong()) home_dir.clear();
  take_last_value("Key", form_key);
}

void read_form() {
  const char* content_type = std::getenv("CONTENT_TYPE");
  if (content_type != nullptr && content_type != form_content_type) {
    unread_body_bytes = parse_content_length(std::getenv("CONTENT_LENGTH"));
    send_error_page(error_page::wrong_syntax);
  }
  last_entry_index = -1;
  std::int64_t remaining_bytes = parse_content_length(std::getenv("CONTENT_LENGTH"));
  if (remaining_bytes != 0) {
    in_stream in(STDIN_FILENO);
    read_form_fields(in, remaining_bytes);
  }
  if (last_entry_index == -1) send_error_page(error_page::wrong_cgi_call);
  take_home_and_key();
  if (form_key.empty()) send_error_page(error_page::empty_or_missing_key);
}

}  // namespace kavrel
