#include "access/access_log.hpp"

#include <string_view>

#include "access/rule_lookup.hpp"
#include "base/sys.hpp"
#include "form/form_reader.hpp"

namespace kavrel {

namespace {

void append_digits(date_text& out, int value, int digits) {
  char text[4];
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append({text, static_cast<std::size_t>(digits)});
}

using log_line = text_buffer<log_line_room>;

void append_shown(log_line& line, const identity_text& text) {
  line.append(text.view());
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
  return out;
}

void write_access_log(access_decision decision) {
  int fd = open_for_appending(log_path.c_str());
  if (fd < 0) return;
  date_text date = format_log_date(std::time(nullptr));
  log_line line;
  line.append("\"");
  line.append(form_key.view());
  line.append(log_field_separator);
  append_shown(line, remote_identity);
  line.append(log_field_separator);
  line.append(date.view());
  line.append(decision == access_decision::granted ? log_granted_end : log_denied_end);
  // One write on a descriptor opened for appending: concurrent requests
  // never interleave their lines, and a line is written whole or not at all.
  append_whole(fd, line.c_str(), line.size());
  close_fd(fd);
}

}  // namespace kavrel
