/*
 * Reads a request body on plain strings: read_form() has cut_fields() cut the raw fields, decodes
 * each through decode_field() and keeps the last non-empty Key and Home. The order of decoding
 * decides the result. Plus signs go before escapes, so "%2B" ends as a plus; escapes go before the
 * split, so "%3D" can separate name and value.
 */
#include "reference_form.hpp"

#include <cstddef>

namespace kavrel_fuzz::reference {

std::int64_t content_length(std::string_view text) {
  std::size_t at = 0;
  auto white = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (at < text.size() && white(text[at])) ++at;
  std::int64_t sign = 1;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    if (text[at] == '-') sign = -1;
    ++at;
  }
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Tested after each digit, so the 64-bit value cannot overflow. The sign is ignored here:
    // "-2147483648" gives -1 too.
    if (value > 2147483647) return -1;
  }
  return sign * value;
}

// Byte by byte, as the body is read: every byte read lowers the count, an
// "&" ends the field, and a count come to 0 ends the reading.
std::vector<std::string> cut_fields(std::string_view body, std::int64_t count) {
  std::vector<std::string> fields(1);
  for (std::size_t at = 0;; ++at) {
    if (at == body.size()) return fields;  // the input ends the field
    char byte = body[at];
    --count;
    if (byte != '&') fields.back() += byte;
    // Returning before a new field is opened makes "a&b" with a count of 2 give just "a"; with 3
    // it gives "a" and "b". A negative count moves away from 0, so the body's end stops it.
    if (count == 0) return fields;
    if (byte == '&') fields.emplace_back();
  }
}

unsigned char hex_value(unsigned char byte) {
  // "a" is 0x61, cleared to 0x41, less 0x37: 10. "/" is 0x2F and wraps below zero to 255.
  unsigned value = byte >= 0x41 && byte <= 0x7F ? (byte & ~0x20u) - 0x37 : byte - 0x30u;
  return static_cast<unsigned char>(value % 256);
}

std::string decode_plus_signs(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '+') c = ' ';
  }
  return out;
}

std::string decode_percent_escapes(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '%' || text.size() - at < 3) {
      out += text[at++];
      continue;
    }
    unsigned first = hex_value(static_cast<unsigned char>(text[at + 1]));
    unsigned second = hex_value(static_cast<unsigned char>(text[at + 2]));
    // Values above 15 carry over: "%GG" is 16 * 16 + 16 = 272, kept as 16.
    auto byte = static_cast<char>((16 * first + second) % 256);
    if (byte == '\0') break;
    out += byte;
    // Stepping past the whole escape keeps its result from being decoded again: "%2541" gives
    // "%41".
    at += 3;
  }
  return out;
}

field split_at_first_equals(std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

field decode_field(std::string_view raw) {
  std::string_view text = raw.substr(0, raw.find('\0'));
  return split_at_first_equals(decode_percent_escapes(decode_plus_signs(text)));
}

form read_form(std::string_view body, std::int64_t count) {
  form result;
  for (const std::string& raw : cut_fields(body, count)) {
    result.fields.push_back(decode_field(raw));
    const field& f = result.fields.back();
    // "Key=a&Key=" therefore keeps "a".
    if (f.value.empty()) continue;
    if (f.name == "Key") result.key = f.value;
    if (f.name == "Home") result.home = f.value;
  }
  return result;
}

}  // namespace kavrel_fuzz::reference
