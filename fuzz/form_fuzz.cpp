// The request body through the field loop to form_entries, Home and Key.
//
// Input: a byte choosing the count given to the reader, a byte limiting
// every read (0: no limit), a byte that from 0xFC up puts a run longer than
// a field buffer step into the middle of the body, so that a field grows
// (the read limit then counts in KiB), then the body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "form/form_reader.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::require;

// The count the reader is given, never 0 (read_form does not read then):
// -1, the body's length, a shorter one, or one beyond the end of input.
std::int64_t choose_count(std::uint8_t choice, std::size_t body_size) {
  auto size = static_cast<std::int64_t>(body_size);
  switch (choice & 3) {
    case 0:
      return -1;
    case 1:
      return size > 0 ? size : 1;
    case 2:
      return 1 + (choice >> 2) % (size > 0 ? size : 1);
    default:
      return size + 1 + (choice >> 2);
  }
}

// The raw fields the reader must have cut: every "&" of the counted bytes
// ends one, except a last counted byte "&" when the count stops the read.
std::vector<std::string> expected_fields(std::string_view body, std::int64_t count) {
  bool stops_at_count = count > 0 && static_cast<std::size_t>(count) <= body.size();
  std::string_view counted =
      stops_at_count ? body.substr(0, static_cast<std::size_t>(count)) : body;
  if (stops_at_count && counted.back() == '&') counted.remove_suffix(1);
  std::vector<std::string> fields;
  for (;;) {
    std::size_t amp = counted.find('&');
    fields.emplace_back(counted.substr(0, amp));
    if (amp == std::string_view::npos) return fields;
    counted.remove_prefix(amp + 1);
  }
}

// The split at the first "=" loses nothing.
void check_split(const std::string& decoded, const std::pair<std::string, std::string>& field) {
  std::size_t eq = decoded.find('=');
  if (eq == std::string::npos) {
    require(field.first == decoded && field.second.empty(), "a field without = is all name");
  } else {
    require(field.first + "=" + field.second == decoded, "name, = and value make the field");
  }
}

// Properties of each decoding step on one raw field, checked on a copy.
// Returns the field as the helpers decode it: name and value.
std::pair<std::string, std::string> check_decoding(const std::string& raw) {
  std::string text = raw.c_str();  // the helpers see the text up to a zero byte
  std::string work = text;
  kavrel::decode_plus_signs(work.data());
  require(std::strlen(work.c_str()) == text.size(), "plus decoding keeps the length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    require(work[i] == (text[i] == '+' ? ' ' : text[i]), "plus decoding changes only plus signs");
  }
  std::string before = work;
  kavrel::decode_percent_escapes(work.data());
  std::size_t decoded = std::strlen(work.c_str());
  require(decoded <= before.size(), "percent decoding never grows a text");
  if (before.find('%') == std::string::npos) {
    require(work.c_str() == before, "a text without escapes decodes to itself");
  }
  std::string decoded_text(work.c_str(), decoded);
  work.push_back('\0');  // the room a text without "=" needs for its empty value
  kavrel::split_text parts = kavrel::split_at_first(work.data(), '=');
  std::pair<std::string, std::string> field{parts.head, parts.rest};
  check_split(decoded_text, field);
  return field;
}

// Escaping every byte and decoding gives the bytes back.
void check_round_trip(const std::string& raw) {
  std::string text = raw.c_str();
  static constexpr char digits[] = "0123456789ABCDEF0123456789abcdef";
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t set = (i % 2) * 16;  // both cases of hexadecimal digits
    escaped += '%';
    escaped += digits[set + byte / 16];
    escaped += digits[set + byte % 16];
  }
  kavrel::decode_percent_escapes(escaped.data());
  require(escaped.c_str() == text, "escaped bytes decode to themselves");
}

// The last non-empty value of `name` among the entries, and whether any.
const char* last_value(const char* name) {
  const char* found = nullptr;
  for (const kavrel::form_entry& entry : kavrel::form_entries) {
    if (std::strcmp(entry.name, name) == 0 && entry.value[0] != '\0') found = entry.value;
  }
  return found;
}

void check_home_and_key(const std::vector<std::string>& raw_fields) {
  const char* key = last_value("Key");
  require((key == nullptr) == kavrel::form_key.empty(), "a key is found when a field has one");
  if (key != nullptr) {
    std::string_view kept = kavrel::form_key.view();
    require(kavrel::form_key.overlong() ? std::strlen(key) > kept.size() &&
                                              std::string_view(key).substr(0, kept.size()) == kept
                                        : kept == key,
            "the key found is the last Key value of the body");
    // Without escapes the key stands in the body as it is.
    bool plain = true;
    for (const std::string& raw : raw_fields) {
      plain = plain && raw.find_first_of("%+") == std::string::npos;
    }
    if (plain && !kavrel::form_key.overlong()) {
      bool in_body = false;
      std::string whole = "Key=" + std::string(kept);
      for (const std::string& raw : raw_fields) {
        in_body = in_body || std::string_view(raw.c_str()) == whole;
      }
      require(in_body, "the key found was in the body");
    }
  }
  const char* home = last_value("Home");
  if (home == nullptr || std::strlen(home) > kavrel::home_dir.room) {
    require(kavrel::home_dir.empty(), "no Home, or one too long, leaves home_dir empty");
  } else {
    require(kavrel::home_dir.view() == home, "home_dir is the last Home value");
  }
}

// CONTENT_LENGTH's reading on the same bytes: a positive result is the
// digits behind the white space and the sign.
void check_content_length(std::string_view body) {
  std::string text(body.substr(0, 64));
  std::int64_t length = kavrel::detail::parse_content_length(text.c_str());
  require(length >= -std::numeric_limits<std::int32_t>::max() &&
              length <= std::numeric_limits<std::int32_t>::max(),
          "a length is within the signed 32-bit range");
  if (length > 0) {
    std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (text[at] == '+') ++at;
    at = text.find_first_not_of('0', at);
    std::string digits = std::to_string(length);
    require(text.substr(at, digits.size()) == digits &&
                (at + digits.size() == text.size() || text[at + digits.size()] < '0' ||
                 text[at + digits.size()] > '9'),
            "a positive length is the digits given");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  std::uint8_t count_choice = input.byte();
  std::size_t chunk = input.byte();
  std::uint8_t grow = input.byte();
  std::string body(input.rest());
  if (grow >= 0xFC) {
    chunk *= 1024;
    static constexpr char fills[] = {'x', '%', '+', '='};
    body.insert(body.size() / 2, kavrel::field_block_room + 1, fills[grow & 3]);
  }
  std::int64_t count = choose_count(count_choice, body.size());
  check_content_length(body);

  kavrel_fuzz::memory_file file(body);
  {
    kavrel_fuzz::short_reads reads(chunk);
    kavrel::in_stream in(file.fd());
    kavrel::detail::read_form_fields(in, count);
  }
  kavrel::detail::take_home_and_key();

  std::vector<std::string> raw_fields = expected_fields(body, count);
  require(kavrel::form_entries.size() == raw_fields.size(), "one entry for each field cut");
  require(kavrel::last_entry_index + 1 == static_cast<std::int64_t>(raw_fields.size()),
          "last_entry_index is the last slot filled");
  auto next_entry = kavrel::form_entries.begin();
  for (std::size_t i = 0; i < raw_fields.size(); ++i, ++next_entry) {
    const kavrel::form_entry entry = *next_entry;
    require(std::strlen(entry.name) + std::strlen(entry.value) <= raw_fields[i].size(),
            "decoding never grows a field");
    std::pair<std::string, std::string> field = check_decoding(raw_fields[i]);
    require(field.first == entry.name && field.second == entry.value,
            "each entry is its field decoded");
    if (raw_fields[i].size() <= 4096) check_round_trip(raw_fields[i]);
  }
  check_home_and_key(raw_fields);
  kavrel::detail::release_form_entries();
  return 0;
}
