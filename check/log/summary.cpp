// kavrel-check log: the summary of the access logs counted request by
// request: by log, by key, by time, and the clients denied most.
#include "check/log/summary.hpp"

#include <algorithm>
#include <iterator>

#include "access/log_line.hpp"
#include "check/common/dates.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

void date_span::add(std::int64_t when, std::string_view text) {
  if (!first || when < first->when) first = dated{when, std::string(text)};
  if (!last || when >= last->when) {
    if (!last) last.emplace();
    last->when = when;
    last->text.assign(text);
  }
}

namespace {

// The periods time_counts keeps, finest first, and the most it keeps of
// one before it takes the next.
constexpr std::int64_t day_seconds = 86400;
constexpr std::int64_t period_seconds[] = {60, 3600, day_seconds, 31 * day_seconds,
                                           366 * day_seconds};
constexpr std::size_t most_periods = 5000;

std::int64_t period_start(std::int64_t when, std::int64_t resolution) {
  if (resolution <= 86400) return floor_div(when, resolution) * resolution;
  std::int64_t year;
  int month, day;
  civil_of(floor_div(when, 86400), year, month, day);
  return days_since_epoch(year, resolution == period_seconds[3] ? month : 1, 1) * 86400;
}

}  // namespace

void time_counts::add(std::int64_t when, bool granted) {
  periods_[period_start(when, resolution_)].add(granted);
  if (periods_.size() > most_periods && resolution_ != period_seconds[4]) coarsen();
}

void time_counts::coarsen() {
  while (periods_.size() > most_periods && resolution_ != period_seconds[4]) {
    resolution_ =
        *std::upper_bound(std::begin(period_seconds), std::end(period_seconds), resolution_);
    std::map<std::int64_t, verdict_counts> coarser;
    for (const auto& [start, counts] : periods_) {
      coarser[period_start(start, resolution_)].add(counts);
    }
    periods_.swap(coarser);
  }
}

bool log_summary::readable() const {
  return std::any_of(files.begin(), files.end(),
                     [](const log_file_summary& f) { return f.facts.readable; });
}

std::string log_summary::title() const {
  return files.size() == 1 ? shown_utf8(files[0].facts.name)
                           : std::to_string(files.size()) + " logs";
}

std::string counts_line(const verdict_counts& c) {
  return counted(c.total(), "request") + ", " + std::to_string(c.granted) + " granted, " +
         std::to_string(c.denied) + " denied";
}

namespace {

key_tally tally_of(const heavy_hitters::counted_text& c) {
  // Of the count, (count - error) came since the key was kept, `marked` of
  // them granted; the error may hold requests of either verdict.
  return {c.text, c.count, c.marked + c.error, c.count - c.marked, c.error};
}

}  // namespace

key_listing list_keys(const log_summary& s) {
  key_listing listing;
  listing.exact = s.by_key.exact();
  for (const auto& c : s.by_key.standing_out(s.by_key.room())) listing.keys.push_back(tally_of(c));
  if (listing.exact) {
    std::sort(listing.keys.begin(), listing.keys.end(),
              [](const key_tally& a, const key_tally& b) { return a.key < b.key; });
    return listing;
  }
  // More keys came than the room holds, one at least past it.
  listing.other_keys = s.by_key.room() + 1 - listing.keys.size();
  std::size_t listed = 0;
  for (const key_tally& k : listing.keys) listed += k.requests;
  listing.other_requests = s.total.total() > listed ? s.total.total() - listed : 0;
  return listing;
}

void count_request(log_summary& s, const logged_request& q) {
  const log_entry& entry = q.entry;
  s.total.add(entry.granted);
  s.files[q.file].counts.add(entry.granted);
  s.by_key.add(entry.key, entry.granted);
  if (!entry.granted) s.denied_clients.add(entry.client);
  if (!q.when) {
    ++s.undated;
    return;
  }
  s.times.add(*q.when, entry.granted);
  s.dates.add(*q.when, entry.date);
  s.files[q.file].dates.add(*q.when, entry.date);
}

}  // namespace kavrel::check
