// The access log: one line for each request that reached a decision.
#pragma once

#include <climits>
#include <cstddef>
#include <ctime>
#include <string_view>

#include "access/host_match.hpp"
#include "base/rooms.hpp"

namespace kavrel {

// A line is "KEY", "CLIENT", "DATE", "VERDICT" and a line feed: each field
// in double quotes. In the key and the client these bytes are written as \x
// and two lower-case hex digits: each control byte (0x01 to 0x1F and 0x7F; and
// 0x00, which no field holds), the backslash (\x5c) and the double quote (\x22), and both bytes of
// a C1 control in UTF-8 form (C2 80 to C2 9F, as \xc2\x80 to \xc2\x9f). So a line is always one
// request, its fields never hold the separator, and every backslash in a field begins an escape,
// which makes the line read back exactly. Every other byte, those above 0x7F included, is written
// as it is.
inline constexpr std::string_view log_field_separator = "\", \"";
inline constexpr std::string_view log_granted_end = "\", \"Access Granted\"\n";
inline constexpr std::string_view log_denied_end = "\", \"Access Denied\"\n";

// Bytes that one byte of a field may take in the line: "\xhh" (a C1
// control takes two escapes for its two bytes).
inline constexpr std::size_t log_escape_size = 4;

// The longest line. form_key is never over-long when the log is written (it
// equals the key of a rule, which fits the same room), so only the client
// may be shown with the over-long mark.
inline constexpr std::size_t log_line_room =
    1 + log_escape_size * key_room + log_field_separator.size() + log_escape_size * identity_room +
    overlong_mark.size() + log_field_separator.size() + date_room + log_granted_end.size();
// Written in one write, the line is never interleaved with another, even
// on a pipe.
static_assert(log_line_room <= PIPE_BUF);
static_assert(log_granted_end.size() >= log_denied_end.size());
using log_line = text_buffer<log_line_room>;
inline constexpr std::string_view log_day_names = "SunMonTueWedThuFriSat";
inline constexpr std::string_view log_month_names = "JanFebMarAprMayJunJulAugSepOctNovDec";
inline constexpr std::string_view unknown_log_date = "??? ??? ?? ??:??:?? ????";

// "Www Mmm dd hh:mm:ss yyyy" in the host's local time, in English whatever
// the locale. A time with no local date, or a year outside 0 to 9999, gives
// "??? ??? ?? ??:??:?? ????".
date_text format_log_date(std::time_t when);

// The whole line of one decision, line feed included: the key and the
// client escaped, each followed by the over-long mark when it is over-long,
// and the date as given. Both the request program and kavrel-check put
// their lines together here.
log_line format_log_line(const key_text& key, const identity_text& client, std::string_view date,
                         access_decision decision);

// Appends the line of the decision to the file at log_path, in one write.
// A log that cannot be opened costs the line and nothing else.
void write_access_log(access_decision decision);

}  // namespace kavrel
