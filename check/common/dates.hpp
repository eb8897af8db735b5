// kavrel-check: day numbers back to calendar days, and the ISO 8601 dates
// of --since.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::check {

// The year, month (1 to 12) and day of a day number from 1970-01-01
// (negative before; access/log_line's days_since_epoch counts them), or
// the day as "1998-04-07".
void civil_of(std::int64_t days, std::int64_t& year, int& month, int& day);
std::string civil_date(std::int64_t days);

// Whether the text is an ISO 8601 date, with or without a time of day
// ("2026-12-21", "2026-12-21T08:30", "2026-12-21T08:30:00").
bool is_iso_date(std::string_view text);

// Whether the text is an ISO 8601 date of --since (is_iso_date) that names
// a moment that exists: "2026-13-45" and "T25:99" do not.
bool is_possible_iso_date(std::string_view text);

}  // namespace kavrel::check
