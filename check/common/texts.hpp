// kavrel-check: how texts are shown in messages and listings: escaped,
// quoted, cut with the over-long mark, counted and listed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/rooms.hpp"

namespace kavrel::check {

// Bytes 0x20 to 0x7E unchanged except the backslash ("\\"); others "\xNN".
std::string shown(std::string_view text);

// shown() between single quotes, with a single quote inside as "\'".
std::string quoted(std::string_view text);

// Bytes 0x20 to 0x7E and valid UTF-8 from U+00A0 on unchanged, except the
// backslash ("\\") and the format controls, which would change how the
// text around them shows or show as nothing ("\u202e", "\U000e0001");
// every other byte "\xNN".
std::string shown_utf8(std::string_view text);
// The same between single quotes, with a single quote inside as "\'".
std::string quoted_utf8(std::string_view text);

// The text a buffer holds, with the over-long mark behind a cut one.
template <std::size_t Room>
std::string buffer_text(const text_buffer<Room>& buffer) {
  std::string text(buffer.view());
  if (buffer.overlong()) text += overlong_mark;
  return text;
}

// `head`, the first bytes of a token of `size` bytes, with the over-long
// mark when they are not all of it.
std::string head_text(std::string_view head, std::size_t size);

// "\xNN" and the like: `lead` and the byte as two lower-case hex digits.
void append_hex_escape(std::string& out, std::string_view lead, unsigned char byte);

// The value of a lower-case hex digit, or -1.
int hex_digit_value(char c);

// "1 warning", "2 warnings".
std::string counted(std::size_t count, std::string_view thing);

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

}  // namespace kavrel::check
