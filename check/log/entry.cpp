// kavrel-check: one line of the access log taken apart, and the log's
// dates in ISO 8601.
#include "check/log/entry.hpp"

#include <cstdio>

namespace kavrel::check {

std::string_view parse_log_line(std::string_view line, log_entry& entry) {
  log_line_fields fields;
  log_line_fault fault = read_log_line(line, fields);
  if (fault != log_line_fault::none) return log_line_fault_text(fault);
  std::string room;  // holds a field read back only when it has escapes
  entry.key.assign(unescape_log_field(fields.key, log_field::key, room));
  entry.client.assign(unescape_log_field(fields.client, log_field::client, room));
  entry.date = fields.date;
  entry.time = fields.time;
  entry.seconds = fields.seconds;
  entry.granted = fields.verdict == access_decision::granted;
  return {};
}

std::string iso_date(const log_time& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

std::optional<std::string> iso_date_of(std::string_view date) {
  std::optional<log_time> time = read_log_date(date);
  if (!time) return std::nullopt;
  return iso_date(*time);
}

}  // namespace kavrel::check
