// kavrel-check: how texts are shown in messages and listings.
#include "check/common/texts.hpp"

#include <utility>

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

// The character a valid sequence of `length` bytes stands for.
char32_t code_point(std::string_view text, std::size_t length) {
  static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(text[0]) & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

// Characters that change how the text around them is shown, or show as
// nothing: the format controls (the bidirectional embeddings, overrides,
// isolates and marks among them), the line and paragraph separators.
bool is_format_control(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}};
  for (const auto& [low, high] : ranges) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

// The length of the UTF-8 sequence at the start of the text that stands
// for a character from U+00A0 on, shown as it is; 0 when there is none.
// `control` is set to the character of a format control, else to 0.
std::size_t utf8_length(std::string_view text, char32_t& control) {
  std::size_t length = utf8_sequence(text);
  control = 0;
  bool c1_control = length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                    static_cast<unsigned char>(text[1]) < 0xA0;
  if (length < 2 || c1_control) return 0;
  if (char32_t c = code_point(text, length); is_format_control(c)) control = c;
  return length;
}

// "\u202e", or "\U000e0001" past U+FFFF.
void append_code_point_escape(std::string& out, char32_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  int digits = c > 0xFFFF ? 8 : 4;
  out += c > 0xFFFF ? "\\U" : "\\u";
  for (int d = digits - 1; d >= 0; --d) out += hex[(c >> (4 * d)) & 0x0F];
}

}  // namespace

std::string shown_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t control = 0;
    std::size_t length = c >= 0x80 ? utf8_length(text.substr(i), control) : 0;
    if (length > 0) {
      if (control != 0) {
        append_code_point_escape(out, control);
      } else {
        out.append(text.substr(i, length));
      }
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
