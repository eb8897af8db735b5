// How configuration texts are shown to a person: every byte outside
// printable ASCII, and the backslash, as an escape, so that nothing read
// from a file can reach the terminal as a control sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/rooms.hpp"

namespace kavrel::check {

// Bytes 0x20 to 0x7E unchanged except the backslash ("\\"); others "\xNN".
std::string shown(std::string_view text);

// shown() between single quotes, with a single quote inside as "\'".
std::string quoted(std::string_view text);

// The text a buffer holds, with the over-long mark behind a cut one.
template <std::size_t Room>
std::string buffer_text(const text_buffer<Room>& buffer) {
  std::string text(buffer.view());
  if (buffer.overlong()) text += overlong_mark;
  return text;
}

// "1 warning", "2 warnings".
std::string counted(std::size_t count, std::string_view thing);

}  // namespace kavrel::check
