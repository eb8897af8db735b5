// The request body read as the form rules describe it, written apart from
// form/ so that the fuzz targets can hold the program's reading against it:
// a fault in the program's decoding is then a difference, not an agreement
// with itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel_fuzz::reference {

// CONTENT_LENGTH: white space, one optional sign, decimal digits up to the
// first other byte; no digits give 0. Digits beyond the signed 32-bit range
// give -1, a count never reached.
std::int64_t content_length(std::string_view text);

// The raw fields of the body as read with `count` (not 0): the counted
// bytes, or all of them for a negative count or one beyond the body, cut at
// every "&". A last counted byte "&" ends the reading and leaves no empty
// field behind it; the end of the input does leave one.
std::vector<std::string> cut_fields(std::string_view body, std::int64_t count);

// The value of a byte behind a "%": 0x41 to 0x7F with the bit 0x20 cleared,
// less 0x37; any other byte less 0x30; modulo 256.
unsigned char hex_value(unsigned char byte);

// "+" to a space.
std::string decode_plus_signs(std::string_view text);

// "%" and the two bytes behind it to the byte 16 * first + second; a "%"
// with fewer than two bytes behind it stays as it is. A decoded zero byte
// ends the text.
std::string decode_percent_escapes(std::string_view text);

struct field {
  std::string name;
  std::string value;
  bool operator==(const field&) const = default;
};

// Name and value at the first "=": all name when there is none.
field split_at_first_equals(std::string_view text);

// A raw field decoded: its text up to a zero byte, plus signs, escapes,
// then the split.
field decode_field(std::string_view raw);

// What the form phase keeps of the fields.
struct form {
  std::vector<field> fields;
  std::string key;   // the last non-empty Key value, whole
  std::string home;  // the last non-empty Home value, whole
};

form read_form(std::string_view body, std::int64_t count);

}  // namespace kavrel_fuzz::reference
