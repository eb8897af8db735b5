// Dates of the access log: pairs of points in time through the program's
// date form, ordered by kavrel-check's ISO dates (iso_date_of) as by their
// times, and
// texts of the date's length, ordered as by the calendar.
//
// Input: two points in time (8 bytes each), then 24-byte texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "access/access_log.hpp"
#include "check/log/entry.hpp"
#include "check_support.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::require;
namespace check = kavrel::check;

std::int64_t take_time(kavrel_fuzz::input_reader& input) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | input.byte();
  // Years 0 to 9999, and some beyond, around the epoch.
  return static_cast<std::int64_t>(bits % 400000000000u) - 62200000000;
}

// The calendar fields of a text in the date form, by the form's table.
using calendar_fields = std::array<int, 6>;  // year, month, day, hour, minute, second

std::optional<calendar_fields> calendar(std::string_view date) {
  static constexpr std::string_view days = "SunMonTueWedThuFriSat";
  static constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (date.size() != 24 || date[3] != ' ' || date[7] != ' ' || date[10] != ' ' || date[13] != ':' ||
      date[16] != ':' || date[19] != ' ') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (date[i] < '0' || date[i] > '9') return -1;
      value = value * 10 + (date[i] - '0');
    }
    return value;
  };
  std::size_t day = days.find(date.substr(0, 3));
  std::size_t month = months.find(date.substr(4, 3));
  if (day == std::string_view::npos || day % 3 != 0 || month == std::string_view::npos ||
      month % 3 != 0) {
    return std::nullopt;
  }
  int values[] = {number(20, 4), static_cast<int>(month / 3),
                  number(8, 2),  number(11, 2),
                  number(14, 2), number(17, 2)};
  for (int v : values) {
    if (v < 0) return std::nullopt;
  }
  return calendar_fields{values[0], values[1], values[2], values[3], values[4], values[5]};
}

void check_dates(kavrel_fuzz::input_reader& input) {
  std::int64_t first = take_time(input);
  std::int64_t second = take_time(input);
  kavrel::date_text a = kavrel::format_log_date(static_cast<std::time_t>(first));
  kavrel::date_text b = kavrel::format_log_date(static_cast<std::time_t>(second));
  std::optional<std::string> order_a = check::iso_date_of(a.view());
  std::optional<std::string> order_b = check::iso_date_of(b.view());
  require(order_a.has_value() == (a.view() != kavrel::unknown_log_date) &&
              order_b.has_value() == (b.view() != kavrel::unknown_log_date),
          "every date the program writes has an order");
  if (order_a && order_b) {
    require(
        (first < second) <= (*order_a <= *order_b) && (first == second) <= (*order_a == *order_b),
        "dates are ordered as their times");
  }
  // Texts of the date's length: an order only for a date of the form, and
  // orders as the calendar's.
  std::string_view rest = input.rest();
  std::string last_order;  // empty before the first date
  calendar_fields last_calendar{};
  for (; rest.size() >= 24; rest.remove_prefix(24)) {
    std::string_view text = rest.substr(0, 24);
    std::optional<std::string> order = check::iso_date_of(text);
    std::optional<calendar_fields> fields = calendar(text);
    require(!order || fields, "only a text of the date form has an order");
    if (!order) continue;
    if (!last_order.empty()) {
      require((last_calendar < *fields) == (last_order < *order) &&
                  (last_calendar == *fields) == (last_order == *order),
              "orders compare as the calendar does");
    }
    last_order = *order;
    last_calendar = *fields;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::run_in_utc();
  kavrel_fuzz::input_reader input(data, size);
  check_dates(input);
  return 0;
}
