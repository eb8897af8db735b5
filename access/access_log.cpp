#include "access/access_log.hpp"

#include <string_view>

#include "access/rule_lookup.hpp"
#include "base/invariant.hpp"
#include "base/sys.hpp"
#include "form/form_reader.hpp"

namespace kavrel {

namespace {

void append_digits(date_text& out, int value, int digits) {
  char text[4];
  KAVREL_INVARIANT(value >= 0 && digits >= 1 && digits <= 4);
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append({text, static_cast<std::size_t>(digits)});
}

// A byte that a field never holds as itself: the control bytes, which
// would end or disguise a line, and the backslash and the double quote,
// which would make an escape or the separator of its own.
bool needs_escape(unsigned char byte) {
  return byte <= 0x1F || byte == 0x7F || byte == '\\' || byte == '"';
}

// Whether text[i] begins a C1 control in UTF-8 form, C2 80 to C2 9F, which
// terminals act on as they act on the control bytes.
bool starts_c1_control(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
}

void append_hex_escape(log_line& line, unsigned char byte) {
  static constexpr std::string_view hex_digits = "0123456789abcdef";
  const char escape[log_escape_size] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
  line.append({escape, log_escape_size});
}

// The bytes of a field, each byte that needs it and both bytes of a C1
// control as "\xhh"; every other byte, those above 0x7F included, as it is.
void append_escaped(log_line& line, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t count = starts_c1_control(text, i) ? 2 : 1;
    if (count == 1 && !needs_escape(static_cast<unsigned char>(text[i]))) continue;
    line.append(text.substr(plain, i - plain));
    for (std::size_t j = i; j < i + count; ++j) {
      append_hex_escape(line, static_cast<unsigned char>(text[j]));
    }
    i += count - 1;
    plain = i + 1;
  }
  line.append(text.substr(plain));
}

template <std::size_t Room>
void append_shown(log_line& line, const text_buffer<Room>& text) {
  append_escaped(line, text.view());
  if (text.overlong()) line.append(overlong_mark);
}

}  // namespace

date_text format_log_date(std::time_t when) {
  date_text out;
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < -1900 ||
      local.tm_year > 9999 - 1900) {
    out.assign(unknown_log_date);
    return out;
  }
  out.append(log_day_names.substr(3 * static_cast<std::size_t>(local.tm_wday), 3));
  out.append(" ");
  out.append(log_month_names.substr(3 * static_cast<std::size_t>(local.tm_mon), 3));
  out.append(" ");
  append_digits(out, local.tm_mday, 2);
  out.append(" ");
  append_digits(out, local.tm_hour, 2);
  out.append(":");
  append_digits(out, local.tm_min, 2);
  out.append(":");
  append_digits(out, local.tm_sec, 2);
  out.append(" ");
  append_digits(out, local.tm_year + 1900, 4);
  KAVREL_INVARIANT(out.size() == date_room && !out.overlong());
  return out;
}

log_line format_log_line(const key_text& key, const identity_text& client, std::string_view date,
                         access_decision decision) {
  log_line line;
  line.append("\"");
  append_shown(line, key);
  line.append(log_field_separator);
  append_shown(line, client);
  line.append(log_field_separator);
  line.append(date);
  line.append(decision == access_decision::granted ? log_granted_end : log_denied_end);
  return line;
}

void write_access_log(access_decision decision) {
  int fd = open_for_appending(log_path.c_str());
  if (fd < 0) return;
  KAVREL_INVARIANT(!form_key.overlong());
  date_text date = format_log_date(std::time(nullptr));
  log_line line = format_log_line(form_key, remote_identity, date.view(), decision);
  KAVREL_INVARIANT(!line.overlong());
  // One write on a descriptor opened for appending: concurrent requests
  // never interleave their lines, and a line is written whole or not at all.
  append_whole(fd, line.c_str(), line.size());
  close_fd(fd);
}

}  // namespace kavrel
