// kavrel-check: dates that exist, and the calendar behind the log's dates
// and --since: day numbers and back, ISO 8601 dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::check {

// Whether the day exists in the proleptic Gregorian calendar.
bool is_calendar_date(int year, int month, int day);

// The day number from 1970-01-01 of a date, negative before; and back to
// the year, month (1 to 12) and day, or to "1998-04-07".
std::int64_t days_of(std::int64_t year, int month, int day);
void civil_of(std::int64_t days, std::int64_t& year, int& month, int& day);
std::string civil_date(std::int64_t days);

// Whether the text has the layout: 'd' stands for a digit, 'w' for any
// byte, every other byte for itself.
bool has_layout(std::string_view text, std::string_view layout);

// Whether the text is an ISO 8601 date, with or without a time of day
// ("2026-12-21", "2026-12-21T08:30", "2026-12-21T08:30:00").
bool is_iso_date(std::string_view text);

// Whether the text is an ISO 8601 date of --since (is_iso_date) that names
// a moment that exists: "2026-13-45" and "T25:99" do not.
bool is_possible_iso_date(std::string_view text);

}  // namespace kavrel::check
