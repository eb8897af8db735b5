// kavrel-check: one line of the access log taken apart by the log line's
// own reader (access/log_line), its key and client read back as texts; and
// the log's dates in ISO 8601.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/log_line.hpp"

namespace kavrel::check {

// The longest line the log reader takes whole: the longest line the
// request program writes, its escapes counted in.
inline constexpr std::size_t longest_log_line = log_line_room;

struct log_entry {
  std::string key;  // escapes read back
  std::string client;
  std::string_view date;         // as written
  std::optional<log_time> time;  // none for the date written when the clock gave none
  std::int64_t seconds = 0;      // log_time_seconds of the time, 0 without one
  bool granted = false;
};

// Takes apart a line without its line feed, reading back the "\xNN" escapes
// that the program writes in the key and the client; the date is read once,
// here. Returns why the line is not in the log's format, or an empty text
// when `entry` holds its fields.
std::string_view parse_log_line(std::string_view line, log_entry& entry);

// The date in ISO 8601, "1998-04-07T08:05:09", which also orders dates by
// time.
std::string iso_date(const log_time& time);

// The ISO 8601 form of a date of the log's form; none for any other text
// and for the date written when the clock gave none.
std::optional<std::string> iso_date_of(std::string_view date);

}  // namespace kavrel::check
