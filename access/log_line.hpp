// The line of the access log, the whole of its format: the fields and their
// escapes, the date's layout and its calendar, the line put together by the
// request program and taken apart again by kavrel-check.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "access/host_match.hpp"
#include "base/rooms.hpp"

namespace kavrel {

// The line ------------------------------------------------------------------

// A line is "KEY", "CLIENT", "DATE", "VERDICT" and a line feed: each field
// in double quotes. In the key and the client these bytes are written as \x
// and two lower-case hex digits: each control byte (0x01 to 0x1F and 0x7F;
// and 0x00, which no field holds), the backslash (\x5c) and the double quote
// (\x22), and both bytes of a C1 control in UTF-8 form (C2 80 to C2 9F, as
// \xc2\x80 to \xc2\x9f). So a line is always one request, its fields never
// hold the separator, and every backslash in a field begins an escape, which
// makes the line read back exactly. Every other byte, those above 0x7F
// included, is written as it is.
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

// Whether a byte of a field is written as "\xhh" on its own: the control
// bytes, which would end or disguise a line, and the backslash and the
// double quote, which would make an escape or the separator of their own.
inline bool is_escaped_log_byte(unsigned char byte) {
  return byte <= 0x1F || byte == 0x7F || byte == '\\' || byte == '"';
}

// Whether text[at] begins a C1 control in UTF-8 form, C2 80 to C2 9F, which
// terminals act on as they act on the control bytes: both its bytes are
// written as "\xhh".
inline bool starts_c1_control(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80;
}

// The date ------------------------------------------------------------------

// "Www Mmm dd hh:mm:ss yyyy", in English whatever the locale: where each
// part of it begins. The letters of the layout stand for its parts, every
// other character is itself.
inline constexpr std::string_view log_date_layout = "Www Mmm dd hh:mm:ss yyyy";
inline constexpr std::size_t log_weekday_at = 0;  // three letters of log_day_names
inline constexpr std::size_t log_month_at = 4;    // three letters of log_month_names
inline constexpr std::size_t log_day_at = 8;      // two digits, 01 to 31
inline constexpr std::size_t log_hour_at = 11;    // two digits, 00 to 23
inline constexpr std::size_t log_minute_at = 14;  // two digits, 00 to 59
inline constexpr std::size_t log_second_at = 17;  // two digits, 00 to 60 (a leap second)
inline constexpr std::size_t log_year_at = 20;    // four digits
inline constexpr std::size_t log_name_size = 3;
static_assert(log_date_layout.size() == date_room);
static_assert(log_date_layout.substr(log_weekday_at, log_name_size) == "Www" &&
              log_date_layout.substr(log_month_at, log_name_size) == "Mmm" &&
              log_date_layout.substr(log_day_at, 2) == "dd" &&
              log_date_layout.substr(log_hour_at, 2) == "hh" &&
              log_date_layout.substr(log_minute_at, 2) == "mm" &&
              log_date_layout.substr(log_second_at, 2) == "ss" &&
              log_date_layout.substr(log_year_at, 4) == "yyyy");

inline constexpr std::string_view log_day_names = "SunMonTueWedThuFriSat";
inline constexpr std::string_view log_month_names = "JanFebMarAprMayJunJulAugSepOctNovDec";
// The date of a line written when the clock gave no local date.
inline constexpr std::string_view unknown_log_date = "??? ??? ?? ??:??:?? ????";

// A date of the log in calendar fields, as written: local time, no zone.
struct log_time {
  int year = 1970;  // 0 to 9999
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;     // 0 to 23
  int minute = 0;   // 0 to 59
  int second = 0;   // 0 to 60
  int weekday = 4;  // 0 for Sunday; as written, not checked against the day
};

// "Www Mmm dd hh:mm:ss yyyy" in the host's local time. A time with no local
// date, or a year outside 0 to 9999, gives unknown_log_date.
date_text format_log_date(std::time_t when);

// The calendar fields of a date of the log's layout that exists (no 30
// February, no hour 24); none for any other text, unknown_log_date
// included.
std::optional<log_time> read_log_date(std::string_view date);

// Whether the day exists in the Gregorian calendar, leap years counted.
bool calendar_day_exists(std::int64_t year, int month, int day);

// The day number of a day that exists, counted from 1970-01-01, negative
// before it.
std::int64_t days_since_epoch(std::int64_t year, int month, int day);

// The seconds of the date counted from 1970-01-01 00:00:00 as written (no
// zone), negative before it: they order the dates of a log by time. A
// leap second counts as the first second of the next minute.
std::int64_t log_time_seconds(const log_time& time);

// Writing -------------------------------------------------------------------

// The whole line of one decision, line feed included: the key and the
// client escaped, each followed by the over-long mark when it is over-long,
// and the date as given. Both the request program and kavrel-check put
// their lines together here.
log_line format_log_line(const key_text& key, const identity_text& client, std::string_view date,
                         access_decision decision);

// Reading -------------------------------------------------------------------

// Why a line is not in the log's format; none when it is.
enum class log_line_fault { none, no_verdict, no_date, no_key_and_client, torn, bad_key };

// The fault said as a clause that follows "not a line of the access log: ";
// empty for none.
std::string_view log_line_fault_text(log_line_fault fault);

// A line taken apart. The views point into the line read.
struct log_line_fields {
  std::string_view key;          // as written, escapes in: see unescape_log_field
  std::string_view client;       // as written, escapes in
  std::string_view date;         // the 24 characters of the date field
  std::optional<log_time> time;  // none for unknown_log_date
  std::int64_t seconds = 0;      // log_time_seconds of the time, 0 without one
  access_decision verdict = access_decision::denied;
};

// Takes apart a line without its line feed; the fields are set only when
// the result is none. The date is read once, here. A line holding a fourth
// separator is torn (two lines run together) or forged; a key is never
// empty and holds no white space. Allocates nothing.
log_line_fault read_log_line(std::string_view line, log_line_fields& fields);

enum class log_field { key, client };

// The bytes of a field as they were before they were escaped: the field
// itself when it holds no backslash, else its bytes read back into `room`
// (cleared first; reused from line to line it allocates no more once it is
// large enough). A backslash that begins no escape of the escape set (in a
// line written before backslashes were escaped) stands for itself, and so
// does "\x09" to "\x0d" in a key, which never holds those bytes.
std::string_view unescape_log_field(std::string_view field, log_field which, std::string& room);

}  // namespace kavrel
