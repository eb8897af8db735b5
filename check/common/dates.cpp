// kavrel-check: dates that exist, day numbers and ISO 8601 dates.
#include "check/common/dates.hpp"

#include <cstdio>

namespace kavrel::check {

bool is_calendar_date(int year, int month, int day) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Howard Hinnant's algorithms, which divide toward minus infinity for the
// years before 1970.
std::int64_t days_of(std::int64_t y, int m, int d) {
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_of(std::int64_t days, std::int64_t& year, int& month, int& day) {
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

std::string civil_date(std::int64_t days) {
  std::int64_t year;
  int month, day;
  civil_of(days, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(year), month, day);
  return text;
}

// Whether the text has the layout, 'd' standing for a digit.
bool has_layout(std::string_view text, std::string_view layout) {
  if (text.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (layout[i] == 'd' ? !digit : (layout[i] != 'w' && text[i] != layout[i])) return false;
  }
  return true;
}

bool is_iso_date(std::string_view text) {
  return has_layout(text, "dddd-dd-dd") || has_layout(text, "dddd-dd-ddTdd") ||
         has_layout(text, "dddd-dd-ddTdd:dd") || has_layout(text, "dddd-dd-ddTdd:dd:dd");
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
