// kavrel-check: how texts are shown in messages and listings.
#include "check/common/texts.hpp"

#include "check/common/utf8.hpp"

namespace kavrel::check {

void append_hex_escape(std::string& out, std::string_view lead, unsigned char byte) {
  static constexpr char hex[] = "0123456789abcdef";
  out += lead;
  out += hex[byte >> 4];
  out += hex[byte & 0x0F];
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace {

bool needs_escape(char c, bool quote) {
  auto byte = static_cast<unsigned char>(c);
  return c == '\\' || (quote && c == '\'') || byte < 0x20 || byte > 0x7E;
}

void append_escaped(std::string& out, std::string_view text, bool quote) {
  while (!text.empty()) {
    std::size_t run = 0;
    while (run < text.size() && !needs_escape(text[run], quote)) ++run;
    out.append(text.substr(0, run));
    if (run == text.size()) return;
    char c = text[run];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else {
      append_hex_escape(out, "\\x", static_cast<unsigned char>(c));
    }
    text.remove_prefix(run + 1);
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

std::string head_text(std::string_view head, std::size_t size) {
  std::string text(head);
  if (size > head.size()) text += overlong_mark;
  return text;
}

std::string counted(std::size_t count, std::string_view thing) {
  std::string out = std::to_string(count);
  out += ' ';
  out += thing;
  if (count != 1) out += 's';
  return out;
}

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

namespace {

// The length of the UTF-8 sequence at the start of the text that stands
// for a character from U+00A0 on; 0 when there is none.
std::size_t utf8_length(std::string_view text) {
  std::size_t length = utf8_sequence(text);
  bool c1_control = length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                    static_cast<unsigned char>(text[1]) < 0xA0;
  return length < 2 || c1_control ? 0 : length;
}

}  // namespace

std::string shown_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c >= 0x80 ? utf8_length(text.substr(i)) : 0;
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      append_hex_escape(out, "\\x", c);
    }
    ++i;
  }
  return out;
}

std::string quoted_utf8(std::string_view text) {
  std::string out = "'";
  for (char c : shown_utf8(text)) {
    if (c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace kavrel::check
