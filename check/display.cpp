/*
 * Escapes texts byte by byte, so a character of two UTF-8 bytes becomes two escapes, such as
 * \xc3\xa9.
 */
#include "check/display.hpp"

namespace kavrel::check {

namespace {

void append_escaped(std::string& out, std::string_view text, bool quote) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast the shift below
    // would index in front of the hex table. 0x1B gives '1' and 'b'.
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || (quote && c == '\'')) {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  append_escaped(out, text, false);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  append_escaped(out, text, true);
  out += '\'';
  return out;
}

std::string counted(std::size_t count, std::string_view thing) {
  std::string out = std::to_string(count);
  out += ' ';
  out += thing;
  if (count != 1) out += 's';
  return out;
}

}  // namespace kavrel::check
