// kavrel-check: one line of the access log taken apart: its key and
// client with their escapes read back, its date and its verdict; and the
// log's dates read as seconds and as ISO 8601.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "access/access_log.hpp"

namespace kavrel::check {

// The longest line the log reader takes whole: the longest line the
// request program writes, its escapes counted in.
inline constexpr std::size_t longest_log_line = log_line_room;

struct log_entry {
  std::string key;  // escapes read back
  std::string client;
  std::string_view date;
  bool granted = false;
};

// Takes apart a line without its line feed, reading back the "\xNN" escapes
// that the program writes in the key and the client. Returns why the line is not
// in the log's format, or an empty text when `entry` holds its fields.
std::string_view parse_log_line(std::string_view line, log_entry& entry);

// A date of the log's form in ISO 8601 local time, "1998-04-07T08:05:09",
// which also orders dates by time; none for a text not in that form and
// for the date written when the clock gave none.
std::optional<std::string> date_order(std::string_view date);

// Seconds from 1970-01-01 00:00:00 of a date of the log's form, read as
// written (local time, no zone); negative before 1970. None for a text not
// in that form and for the date written when the clock gave none.
std::optional<std::int64_t> log_date_seconds(std::string_view date);

// The seconds of the date of an entry that parse_log_line has taken; none
// for the date written when the clock gave none.
std::optional<std::int64_t> entry_seconds(const log_entry& entry);

}  // namespace kavrel::check
