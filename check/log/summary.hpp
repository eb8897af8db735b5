// kavrel-check log: what the summary of the access logs counts, shared by
// its text and JSON (log_command.cpp), its page (page.cpp) and the
// patterns' counts (patterns.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/index/heavy_hitters.hpp"
#include "check/log/input.hpp"

namespace kavrel::check {

struct verdict_counts {
  std::size_t granted = 0;
  std::size_t denied = 0;
  std::size_t total() const { return granted + denied; }
  void add(bool was_granted) { ++(was_granted ? granted : denied); }
  void add(const verdict_counts& more) {
    granted += more.granted;
    denied += more.denied;
  }
};

// A date of the log with its seconds.
struct dated {
  std::int64_t when = 0;
  std::string text;  // as the log writes it
};

// The earliest and the latest date seen.
struct date_span {
  std::optional<dated> first, last;
  void add(std::int64_t when, std::string_view text);
};

// Requests counted by time, per minute while the distinct minutes are few
// enough, then per hour, day, 30 days or year: memory stays bounded
// whatever the dates.
class time_counts {
 public:
  void add(std::int64_t when, bool granted);
  // From the start of each period (seconds) to its counts.
  const std::map<std::int64_t, verdict_counts>& periods() const { return periods_; }
  std::int64_t resolution() const { return resolution_; }  // seconds

 private:
  void coarsen();
  std::map<std::int64_t, verdict_counts> periods_;
  std::int64_t resolution_ = 60;
};

// The "most often denied" lists show this many.
inline constexpr std::size_t most_denied_shown = 10;
// The clients held for them.
inline constexpr std::size_t denied_clients_room = 1000;
// The keys held for the counts by key: a site of up to this many keys in
// its log has every key counted exactly.
inline constexpr std::size_t keys_room = 10000;

struct log_file_summary {
  log_file_facts facts;
  verdict_counts counts;
  date_span dates;
};

struct log_summary {
  std::vector<log_file_summary> files;
  verdict_counts total;
  heavy_hitters by_key{keys_room};  // granted requests marked
  heavy_hitters denied_clients{denied_clients_room};
  time_counts times;
  date_span dates;
  std::size_t undated = 0;  // requests whose date the clock did not give
  std::size_t bad_lines = 0;

  bool readable() const;
  // "kavrel.log", or "3 logs" when there are several.
  std::string title() const;
};

// Floor division, for the periods of dates before 1970.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// "7 requests, 5 granted, 2 denied".
std::string counts_line(const verdict_counts& c);

// A key's requests as the counts by key give them: exact while they are
// exact, otherwise each at most `error` too high.
struct key_tally {
  std::string key;
  std::size_t requests = 0, granted = 0, denied = 0;
  std::size_t error = 0;
};

// The keys listed by the summary, in its text, JSON and page alike: while
// the counts are exact every key, in byte order; otherwise those that
// surely stand out, most requests first, and what the others hold at
// least.
struct key_listing {
  std::vector<key_tally> keys;
  bool exact = true;
  std::size_t other_keys = 0;      // at least this many keys not listed
  std::size_t other_requests = 0;  // at least this many requests of theirs
};
key_listing list_keys(const log_summary& s);

// Counts the request into the summary.
void count_request(log_summary& s, const logged_request& q);

}  // namespace kavrel::check
