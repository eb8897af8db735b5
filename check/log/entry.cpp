// kavrel-check: one line of the access log taken apart, and the log's
// dates read.
#include "check/log/entry.hpp"

#include <algorithm>

#include "access/tokens.hpp"
#include "check/common/dates.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// The position of a three-letter name in the list, or -1.
int name_index(std::string_view names, std::string_view name) {
  for (std::size_t i = 0; i + 3 <= names.size(); i += 3) {
    if (names.substr(i, 3) == name) return static_cast<int>(i / 3);
  }
  return -1;
}

// The number of the digits at [at, at + count), or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_log_date(std::string_view date) {
  return date == unknown_log_date || date_order(date);
}

bool is_key(std::string_view key) {
  return !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
    return is_token_separator(static_cast<unsigned char>(c));
  });
}

// A field with the "\xNN" escapes of the line read back: a control byte,
// the backslash, the double quote, and the two bytes of a C1 control in
// UTF-8 form. The program escapes every backslash it writes, so each of
// these stands for its byte; a backslash that begins none of them (in a
// line written before backslashes were escaped) stands for itself, and so
// does "\x09" to "\x0d" in a key, which never holds those bytes.
std::string unescaped(std::string_view field, bool key) {
  auto escaped_byte = [field](std::size_t at) {
    if (at + 3 >= field.size() || field[at] != '\\' || field[at + 1] != 'x') return -1;
    int high = hex_digit_value(field[at + 2]);
    int low = hex_digit_value(field[at + 3]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
  };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    int byte = escaped_byte(i);
    int next = byte == 0xC2 ? escaped_byte(i + 4) : -1;
    bool single = (byte >= 0 && byte <= 0x1F) || byte == 0x7F || byte == '\\' || byte == '"';
    if (single && !(key && is_token_separator(static_cast<unsigned char>(byte)))) {
      out += static_cast<char>(byte);
      i += 3;
    } else if (next >= 0x80 && next <= 0x9F) {
      out += static_cast<char>(0xC2);
      out += static_cast<char>(next);
      i += 7;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> date_order(std::string_view date) {
  if (!has_layout(date, "www www dd dd:dd:dd dddd") ||
      name_index(log_day_names, date.substr(0, 3)) < 0) {
    return std::nullopt;
  }
  int month = name_index(log_month_names, date.substr(4, 3));
  int day = digits_at(date, 8, 2);
  int hour = digits_at(date, 11, 2);
  int minute = digits_at(date, 14, 2);
  int second = digits_at(date, 17, 2);
  if (month < 0 || !is_calendar_date(digits_at(date, 20, 4), month + 1, day) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::string iso(date.substr(20, 4));
  iso += '-';
  iso += static_cast<char>('0' + (month + 1) / 10);
  iso += static_cast<char>('0' + (month + 1) % 10);
  iso += '-';
  iso += date.substr(8, 2);
  iso += 'T';
  iso += date.substr(11, 8);
  return iso;
}

namespace {

// The seconds of a date already known to be of the log's form.
std::int64_t seconds_of(std::string_view date) {
  std::int64_t days =
      days_of(digits_at(date, 20, 4), name_index(log_month_names, date.substr(4, 3)) + 1,
              digits_at(date, 8, 2));
  std::int64_t in_day = std::int64_t{digits_at(date, 11, 2)} * 3600 +
                        std::int64_t{digits_at(date, 14, 2)} * 60 + digits_at(date, 17, 2);
  return days * 86400 + in_day;
}

}  // namespace

std::optional<std::int64_t> log_date_seconds(std::string_view date) {
  if (!date_order(date)) return std::nullopt;  // also checks every field
  return seconds_of(date);
}

std::optional<std::int64_t> entry_seconds(const log_entry& entry) {
  // parse_log_line has checked the date: of the log's form, or the one
  // written when the clock gave none.
  if (entry.date == unknown_log_date) return std::nullopt;
  return seconds_of(entry.date);
}

namespace {

constexpr std::string_view no_key_and_client = "it has no quoted key and client";

// Takes the verdict off the end of the line; a fault when it has none.
std::string_view take_verdict(std::string_view& line, bool& granted) {
  std::string_view granted_end = log_granted_end.substr(0, log_granted_end.size() - 1);
  std::string_view denied_end = log_denied_end.substr(0, log_denied_end.size() - 1);
  granted = line.ends_with(granted_end);
  if (!granted && !line.ends_with(denied_end)) {
    return "it does not end with \"Access Granted\" or \"Access Denied\"";
  }
  line.remove_suffix(granted ? granted_end.size() : denied_end.size());
  return {};
}

// The key, the client and the date, between the separators; a fault when
// there are not three fields.
std::string_view split_fields(std::string_view line, std::string_view (&fields)[3]) {
  std::size_t count = 0;
  for (std::size_t at = 0;;) {
    std::size_t seam = line.find(log_field_separator, at);
    if (count == 3) return "a field holds the separator '\", \"': the line is torn or forged";
    fields[count++] = line.substr(at, seam == std::string_view::npos ? seam : seam - at);
    if (seam == std::string_view::npos) break;
    at = seam + log_field_separator.size();
  }
  return count < 3 ? no_key_and_client : std::string_view{};
}

}  // namespace

std::string_view parse_log_line(std::string_view line, log_entry& entry) {
  std::string_view fault = take_verdict(line, entry.granted);
  if (!fault.empty()) return fault;
  if (line.size() < date_room || !is_log_date(line.substr(line.size() - date_room))) {
    return "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
  }
  if (!line.starts_with('"')) return no_key_and_client;
  line.remove_prefix(1);
  std::string_view fields[3];
  fault = split_fields(line, fields);
  if (!fault.empty()) return fault;
  entry.date = fields[2];
  if (entry.date.size() != date_room) return no_key_and_client;
  entry.key = unescaped(fields[0], true);
  entry.client = unescaped(fields[1], false);
  if (!is_key(entry.key)) return "its key is empty or holds white space";
  return {};
}

}  // namespace kavrel::check
