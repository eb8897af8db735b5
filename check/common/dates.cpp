// kavrel-check: day numbers back to calendar days, and the ISO 8601 dates
// of --since.
#include "check/common/dates.hpp"

#include <cstdio>

#include "access/log_line.hpp"

namespace kavrel::check {

namespace {

// Whether the text has the layout, 'd' standing for a digit and 'w' for
// any byte.
bool has_layout(std::string_view text, std::string_view layout) {
  if (text.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (layout[i] == 'd' ? !digit : (layout[i] != 'w' && text[i] != layout[i])) return false;
  }
  return true;
}

}  // namespace

// Howard Hinnant's algorithm, the inverse of days_since_epoch, which
// divides toward minus infinity for the years before 1970.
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

bool is_iso_date(std::string_view text) {
  return has_layout(text, "dddd-dd-dd") || has_layout(text, "dddd-dd-ddTdd") ||
         has_layout(text, "dddd-dd-ddTdd:dd") || has_layout(text, "dddd-dd-ddTdd:dd:dd");
}

namespace {

int iso_number(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

}  // namespace

bool is_possible_iso_date(std::string_view text) {
  if (!is_iso_date(text)) return false;
  // "YYYY-MM-DD", then "THH", ":MM" and ":SS" as far as the text goes.
  if (!calendar_day_exists(iso_number(text, 0, 4), iso_number(text, 5, 2),
                           iso_number(text, 8, 2))) {
    return false;
  }
  static constexpr int highest[] = {23, 59, 60};  // a leap second may be written 60
  for (std::size_t part = 0, at = 11; at < text.size(); ++part, at += 3) {
    if (iso_number(text, at, 2) > highest[part]) return false;
  }
  return true;
}

}  // namespace kavrel::check
