// The access log's line: put together with its escapes and its date, and
// taken apart again.
#include "access/log_line.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "access/tokens.hpp"
#include "base/invariant.hpp"

namespace kavrel {

// The date ------------------------------------------------------------------

namespace {

void put_digits(char* text, std::size_t at, std::size_t digits, int value) {
  KAVREL_INVARIANT(value >= 0 && digits >= 1 && digits <= 4);
  for (std::size_t i = digits; i > 0; --i) {
    text[at + i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

void put_name(char* text, std::size_t at, std::string_view names, int index) {
  std::memcpy(text + at, names.data() + log_name_size * static_cast<std::size_t>(index),
              log_name_size);
}

// The number of the two digits at text[at], or -1 when either is no digit.
int two_digits_at(std::string_view text, std::size_t at) {
  int high = text[at] - '0';
  int low = text[at + 1] - '0';
  bool digits = high >= 0 && high <= 9 && low >= 0 && low <= 9;
  return digits ? 10 * high + low : -1;
}

// The index of the three letters at text[at] in the names, or -1.
int name_at(std::string_view text, std::size_t at, std::string_view names) {
  for (std::size_t i = 0; i + log_name_size <= names.size(); i += log_name_size) {
    if (names[i] == text[at] && names[i + 1] == text[at + 1] && names[i + 2] == text[at + 2]) {
      return static_cast<int>(i / log_name_size);
    }
  }
  return -1;
}

// Where the layout has a character that stands for itself.
constexpr std::size_t punctuation_count = 6;
constexpr auto punctuation_at = [] {
  std::array<std::size_t, punctuation_count> at{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < log_date_layout.size(); ++i) {
    char c = log_date_layout[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) at[count++] = i;
  }
  return at;
}();
static_assert(punctuation_at[punctuation_count - 1] == log_year_at - 1);

// Whether every character that the layout gives as itself stands there.
bool has_date_punctuation(std::string_view date) {
  return std::all_of(punctuation_at.begin(), punctuation_at.end(),
                     [date](std::size_t i) { return date[i] == log_date_layout[i]; });
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The leap years from year 0 up to the year before `year`, and as many
// taken away before year 0.
std::int64_t leap_years_before(std::int64_t year) {
  std::int64_t last = year - 1;
  return floor_div(last, 4) - floor_div(last, 100) + floor_div(last, 400) + 1;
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
  char text[date_room];
  std::memcpy(text, log_date_layout.data(), date_room);
  put_name(text, log_weekday_at, log_day_names, local.tm_wday);
  put_name(text, log_month_at, log_month_names, local.tm_mon);
  put_digits(text, log_day_at, 2, local.tm_mday);
  put_digits(text, log_hour_at, 2, local.tm_hour);
  put_digits(text, log_minute_at, 2, local.tm_min);
  put_digits(text, log_second_at, 2, local.tm_sec);
  put_digits(text, log_year_at, 4, local.tm_year + 1900);
  out.assign({text, date_room});
  KAVREL_INVARIANT(out.size() == date_room && !out.overlong());
  return out;
}

std::optional<log_time> read_log_date(std::string_view date) {
  if (date.size() != log_date_layout.size() || !has_date_punctuation(date)) return std::nullopt;
  log_time t;
  t.weekday = name_at(date, log_weekday_at, log_day_names);
  t.month = name_at(date, log_month_at, log_month_names) + 1;
  t.day = two_digits_at(date, log_day_at);
  t.hour = two_digits_at(date, log_hour_at);
  t.minute = two_digits_at(date, log_minute_at);
  t.second = two_digits_at(date, log_second_at);
  int century = two_digits_at(date, log_year_at);
  int in_century = two_digits_at(date, log_year_at + 2);
  t.year = century < 0 || in_century < 0 ? -1 : 100 * century + in_century;
  // A part that is not a number is -1, and fails its test here.
  if (t.weekday < 0 || t.year < 0 || !calendar_day_exists(t.year, t.month, t.day) || t.hour < 0 ||
      t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60) {
    return std::nullopt;
  }
  return t;
}

bool calendar_day_exists(std::int64_t year, int month, int day) {
  static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int last = month_days[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  return day <= last;
}

std::int64_t days_since_epoch(std::int64_t year, int month, int day) {
  KAVREL_INVARIANT(calendar_day_exists(year, month, day));
  // Days before the first of each month in a year that is not a leap year.
  static constexpr int days_before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  std::int64_t whole_years =
      365 * (year - 1970) + leap_years_before(year) - leap_years_before(1970);
  int in_year = days_before[month - 1] + (month > 2 && is_leap_year(year) ? 1 : 0) + day - 1;
  return whole_years + in_year;
}

std::int64_t log_time_seconds(const log_time& time) {
  std::int64_t in_day =
      std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60 + time.second;
  return days_since_epoch(time.year, time.month, time.day) * 86400 + in_day;
}

// Writing -------------------------------------------------------------------

namespace {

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
    if (count == 1 && !is_escaped_log_byte(static_cast<unsigned char>(text[i]))) continue;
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

// Reading -------------------------------------------------------------------

std::string_view log_line_fault_text(log_line_fault fault) {
  switch (fault) {
    case log_line_fault::none:
      return {};
    case log_line_fault::no_verdict:
      return "it does not end with \"Access Granted\" or \"Access Denied\"";
    case log_line_fault::no_date:
      return "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
    case log_line_fault::no_key_and_client:
      return "it has no quoted key and client";
    case log_line_fault::torn:
      return "a field holds the separator '\", \"': the line is torn or forged";
    case log_line_fault::bad_key:
      return "its key is empty or holds white space";
  }
  return {};
}

namespace {

// The verdict's end of a line, without the line feed.
constexpr std::string_view granted_end = log_granted_end.substr(0, log_granted_end.size() - 1);
constexpr std::string_view denied_end = log_denied_end.substr(0, log_denied_end.size() - 1);

// Takes the verdict off the end of the line, with the separator and the
// date's closing quote before it; false when it has none.
bool take_verdict(std::string_view& line, access_decision& verdict) {
  bool granted = line.ends_with(granted_end);
  if (!granted && !line.ends_with(denied_end)) return false;
  verdict = granted ? access_decision::granted : access_decision::denied;
  line.remove_suffix(granted ? granted_end.size() : denied_end.size());
  return true;
}

// The date that ends the line, whatever the fields before it hold: its
// time, or none for unknown_log_date; false when no date of the log ends
// the line.
bool read_last_date(std::string_view line, std::optional<log_time>& time) {
  if (line.size() < date_room) return false;
  std::string_view date = line.substr(line.size() - date_room);
  time = read_log_date(date);
  return time || date == unknown_log_date;
}

// The key, the client and the date, between the separators of what
// follows the opening quote.
log_line_fault split_fields(std::string_view rest, std::string_view (&fields)[3]) {
  std::size_t count = 0;
  for (std::size_t at = 0;;) {
    std::size_t seam = rest.find(log_field_separator, at);
    if (count == 3) return log_line_fault::torn;
    fields[count++] = rest.substr(at, seam == std::string_view::npos ? seam : seam - at);
    if (seam == std::string_view::npos) break;
    at = seam + log_field_separator.size();
  }
  return count < 3 ? log_line_fault::no_key_and_client : log_line_fault::none;
}

// A key as a rule holds it. Reading back never makes white space of a
// key's escapes, so the key as written tells.
bool is_log_key(std::string_view key) {
  return !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
    return is_token_separator(static_cast<unsigned char>(c));
  });
}

}  // namespace

log_line_fault read_log_line(std::string_view line, log_line_fields& fields) {
  access_decision verdict{};
  if (!take_verdict(line, verdict)) return log_line_fault::no_verdict;
  std::optional<log_time> time;
  if (!read_last_date(line, time)) return log_line_fault::no_date;
  if (!line.starts_with('"')) return log_line_fault::no_key_and_client;
  std::string_view parts[3];
  log_line_fault fault = split_fields(line.substr(1), parts);
  if (fault != log_line_fault::none) return fault;
  if (parts[2].size() != date_room) return log_line_fault::no_key_and_client;
  if (!is_log_key(parts[0])) return log_line_fault::bad_key;
  fields = {parts[0], parts[1], parts[2], time, time ? log_time_seconds(*time) : 0, verdict};
  return log_line_fault::none;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of the "\xhh" at field[at], or -1 when none stands there.
int escape_at(std::string_view field, std::size_t at) {
  if (field.size() - at < log_escape_size || field[at] != '\\' || field[at + 1] != 'x') return -1;
  int high = hex_value(field[at + 2]);
  int low = hex_value(field[at + 3]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The bytes that the escapes at field[at] stand for, onto `out`: one
// escaped byte, or the two bytes of a C1 control. The count of the field's
// bytes read, 0 when no escape of the set stands there.
std::size_t take_escape(std::string_view field, std::size_t at, log_field which, std::string& out) {
  int byte = escape_at(field, at);
  if (byte < 0) return 0;
  auto b = static_cast<unsigned char>(byte);
  if (is_escaped_log_byte(b) && !(which == log_field::key && is_token_separator(b))) {
    out += static_cast<char>(b);
    return log_escape_size;
  }
  int next = b == 0xC2 ? escape_at(field, at + log_escape_size) : -1;
  if ((next & 0xE0) != 0x80) return 0;
  out += static_cast<char>(b);
  out += static_cast<char>(next);
  return 2 * log_escape_size;
}

}  // namespace

std::string_view unescape_log_field(std::string_view field, log_field which, std::string& room) {
  if (field.find('\\') == std::string_view::npos) return field;
  room.clear();
  for (std::size_t i = 0; i < field.size();) {
    std::size_t taken = take_escape(field, i, which, room);
    if (taken == 0) room += field[i++];
    i += taken;
  }
  return room;
}

}  // namespace kavrel
