// The access log: one line for each request that reached a decision.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

#include "access/host_match.hpp"
#include "driver/text_buffer.hpp"

namespace kavrel {

// A line is "KEY", "CLIENT", "DATE", "VERDICT" and a line feed: each field
// in double quotes, nothing inside them escaped.
inline constexpr std::string_view log_field_separator = "\", \"";
inline constexpr std::string_view log_granted_end = "\", \"Access Granted\"\n";
inline constexpr std::string_view log_denied_end = "\", \"Access Denied\"\n";

inline constexpr std::size_t log_date_size = 24;
// The longest line: both quoted texts at their room plus the cut mark.
inline constexpr std::size_t log_line_room = 67 + 255 + 3 + log_date_size + 14 + 16;
inline constexpr std::string_view log_day_names = "SunMonTueWedThuFriSat";
inline constexpr std::string_view log_month_names = "JanFebMarAprMayJunJulAugSepOctNovDec";
inline constexpr std::string_view unknown_log_date = "??? ??? ?? ??:??:?? ????";

// "Www Mmm dd hh:mm:ss yyyy" in the host's local time, in English whatever
// the locale. A time with no local date, or a year outside 0 to 9999, gives
// "??? ??? ?? ??:??:?? ????".
text_buffer<24> format_log_date(std::time_t when);

// Appends the line of the decision to the file at log_path, in one write.
// A log that cannot be opened costs the line and nothing else.
void write_access_log(access_decision decision);

}  // namespace kavrel
