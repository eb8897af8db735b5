/*
 * Takes a log line apart from its ends and turns the log's dates into text that sorts by time.
 * parse_log_line cuts off the verdict, then the date, then the quotes around key and client, each
 * step reading what the one before has left. The fields it fills are views into the caller's line
 * and last only as long as that text.
 */
#include "check/log_line.hpp"

#include <algorithm>

#include "access/access_log.hpp"
#include "access/tokens.hpp"

namespace kavrel::check {

namespace {

// The verdict's end of a line, without its line feed.
std::string_view without_line_feed(std::string_view end) {
  return end.substr(0, end.size() - 1);
}

// The position of a three-letter name in the list, or -1.
int name_index(std::string_view names, std::string_view name) {
  // Steps by whole names, so letters that straddle two of them, such as "anF" in "JanFeb", do not
  // match.
  for (std::size_t i = 0; i + 3 <= names.size(); i += 3) {
    if (names.substr(i, 3) == name) return static_cast<int>(i / 3);
  }
  return -1;
}

// The number of the digits at [at, at + count), or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  // The range must lie inside the text; date_order makes sure of it by checking the layout first.
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool has_layout(std::string_view date) {
  constexpr std::string_view layout = "www mmm dd hh:mm:ss yyyy";
  if (date.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if ((layout[i] == ' ' || layout[i] == ':') && date[i] != layout[i]) return false;
  }
  return true;
}

bool is_log_date(std::string_view date) {
  return date == unknown_log_date || date_order(date);
}

bool is_key(std::string_view key) {
  return !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
    return is_token_separator(static_cast<unsigned char>(c));
  });
}

}  // namespace

std::optional<std::string> date_order(std::string_view date) {
  if (!has_layout(date) || name_index(log_day_names, date.substr(0, 3)) < 0) return std::nullopt;
  int month = name_index(log_month_names, date.substr(4, 3));
  int day = digits_at(date, 8, 2);
  int hour = digits_at(date, 11, 2);
  int minute = digits_at(date, 14, 2);
  int second = digits_at(date, 17, 2);
  int year = digits_at(date, 20, 4);
  // A field that is not all digits arrives as -1 and fails its lower bound; second 60 lets a leap
  // second through.
  if (month < 0 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60 || year < 0) {
    return std::nullopt;
  }
  std::string order(date.substr(20, 4));
  // One letter for the month keeps calendar order, which the names would not: with April fourth in
  // the list, "Tue Apr 07 09:05:00 1998" becomes "1998D07090500".
  order += static_cast<char>('A' + month);
  order += date.substr(8, 2);
  order += date.substr(11, 2);
  order += date.substr(14, 2);
  order += date.substr(17, 2);
  return order;
}

std::string_view parse_log_line(std::string_view line, log_entry& entry) {
  std::string_view granted = without_line_feed(log_granted_end);
  std::string_view denied = without_line_feed(log_denied_end);
  entry.granted = line.ends_with(granted);
  if (!entry.granted && !line.ends_with(denied)) {
    return "it does not end with \"Access Granted\" or \"Access Denied\"";
  }
  line.remove_suffix(entry.granted ? granted.size() : denied.size());
  // The length is tested first, as the subtraction would wrap around on a shorter line.
  if (line.size() < date_room || !is_log_date(line.substr(line.size() - date_room))) {
    return "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
  }
  entry.date = line.substr(line.size() - date_room);
  line.remove_suffix(date_room);
  // The length test keeps the opening quote and the closing separator from sharing characters.
  if (line.size() < 1 + log_field_separator.size() || !line.starts_with('"') ||
      !line.ends_with(log_field_separator)) {
    return "it has no quoted key and client";
  }
  line = line.substr(1, line.size() - 1 - log_field_separator.size());
  // The first separator ends the key, so a client that holds the same characters stays whole.
  std::size_t seam = line.find(log_field_separator);
  if (seam == std::string_view::npos) return "it has no quoted key and client";
  entry.key = line.substr(0, seam);
  entry.client = line.substr(seam + log_field_separator.size());
  if (!is_key(entry.key)) return "its key is empty or holds white space";
  return {};
}

}  // namespace kavrel::check
