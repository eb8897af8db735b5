// Dates that exist: the calendar behind the log's dates and --since.
#include "check/check.hpp"

namespace kavrel::check {

bool is_calendar_date(int year, int month, int day) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

int number_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

bool is_possible_iso_date(std::string_view text) {
  if (!is_iso_date(text)) return false;
  // "YYYY-MM-DD", then "THH", ":MM" and ":SS" as far as the text goes.
  if (!is_calendar_date(number_at(text, 0, 4), number_at(text, 5, 2), number_at(text, 8, 2))) {
    return false;
  }
  static constexpr int highest[] = {23, 59, 60};  // a leap second may be written 60
  for (std::size_t part = 0, at = 11; at < text.size(); ++part, at += 3) {
    if (number_at(text, at, 2) > highest[part]) return false;
  }
  return true;
}

}  // namespace kavrel::check
