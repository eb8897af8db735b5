// kavrel-check log --html: one self-contained page of the logs, with a
// chart of the requests over the whole period, granted and denied, on
// labelled axes.
#include "check/log/page.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "access/log_line.hpp"
#include "check/common/dates.hpp"
#include "check/common/texts.hpp"
#include "reply/reply.hpp"

namespace kavrel::check {

// Turns a log_summary into one HTML document, built as a string from top to bottom. log_page
// copies the counted periods, lets split_outlying remove the dates far from the rest, and gives
// what remains to chart_of, which picks a unit of time and fills the bars; chart_svg then draws
// bars and axes from that chart alone. The tables take their rows from the summary and from the
// periods split off. Time is handled both as seconds and as indexes of whole units, with index_of
// and start_of leading from one to the other.
std::string html_text(std::string_view text) {
  std::string out;
  // Escaping comes last, so the references it adds are not themselves put through shown_utf8.
  for (char c : shown_utf8(text)) {
    std::string_view ref = html_reference(c);
    if (ref.empty()) {
      out += c;
    } else {
      out += ref;
    }
  }
  return out;
}

namespace {

// Dates far from the rest ---------------------------------------------------

using periods = std::vector<std::pair<std::int64_t, verdict_counts>>;

std::size_t requests_in(periods::const_iterator from, periods::const_iterator to) {
  std::size_t n = 0;
  for (auto i = from; i != to; ++i) n += i->second.total();
  return n;
}

// The index of the period after the widest gap between two periods.
std::size_t widest_gap(const periods& all) {
  // Needs at least two periods in ascending order, as the first gap is taken without a test. Of
  // equal gaps the earliest wins, by the strict comparison. Starts at 0, 3600 and 10800 have gaps
  // of 3600 and 7200, which gives 2.
  std::size_t widest = 1;
  for (std::size_t i = 2; i < all.size(); ++i) {
    if (all[i].first - all[i - 1].first > all[widest].first - all[widest - 1].first) widest = i;
  }
  return widest;
}

// The periods on the far side of the widest gap, when a clock set wrong
// would give them: the gap longer than a year and than the span of the
// rest, and they hold few of the requests (at most 10, or 1%). An empty
// range otherwise.
std::pair<periods::iterator, periods::iterator> outlying_side(periods& all) {
  constexpr std::int64_t year = std::int64_t{366} * 86400;
  std::size_t widest = widest_gap(all);
  std::int64_t gap = all[widest].first - all[widest - 1].first;
  const auto at_gap = all.begin() + static_cast<std::ptrdiff_t>(widest);
  std::size_t total = requests_in(all.begin(), all.end());
  std::size_t before = requests_in(all.begin(), at_gap);
  // The side with fewer requests is the suspect, the earlier one at a tie. The span of the rest is
  // then measured on the other side, without the gap.
  bool left = before <= total - before;
  std::size_t few = left ? before : total - before;
  std::int64_t rest =
      left ? all.back().first - all[widest].first : all[widest - 1].first - all.front().first;
  // With 3 requests in 1970 and 5000 within one month of 2026, the gap exceeds both a year and
  // that month, and 3 is not above max(10, 50), so the left side is split off. With 60 requests in
  // 1970 instead, 60 is above 50 and they stay.
  if (gap <= year || gap <= rest || few > std::max<std::size_t>(10, total / 100)) {
    return {all.end(), all.end()};
  }
  return left ? std::pair(all.begin(), at_gap) : std::pair(at_gap, all.end());
}

// Splits off the outlying periods, side by side, until none is left. What
// is left is the period the chart shows.
periods split_outlying(periods& all, periods& outlying) {
  // The gap lies between two periods, so each turn removes at least one and leaves at least one:
  // the loop ends, and a list that had a period keeps one for the chart. The limits are worked out
  // anew on what is left.
  while (all.size() > 1) {
    auto [from, to] = outlying_side(all);
    if (from == to) break;
    // Copied before the erase, which invalidates both iterators.
    outlying.insert(outlying.end(), from, to);
    all.erase(from, to);
  }
  // The sides may have been cut from either end in turn, so they can arrive out of order.
  std::sort(outlying.begin(), outlying.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return all;
}

// The bars -------------------------------------------------------------------

enum class unit { minute, hour, day, week, month, year };

// Indexed by the number of the unit, like unit_seconds below: a new unit needs an entry at the
// same place in both. Comparisons such as `u < unit::day` also need the enum to run from fine to
// coarse.
constexpr const char* unit_names[] = {"minute", "hour", "day", "week", "month", "year"};
constexpr std::int64_t day_seconds = 86400;
// Months and years stand with their longest length, for comparing the sizes of units; index_of and
// start_of go by the calendar for these two.
constexpr std::int64_t unit_seconds[] = {
    60, 3600, day_seconds, 7 * day_seconds, 31 * day_seconds, 366 * day_seconds};

// At most this many bars, so that each is at least two pixels wide.
constexpr std::int64_t most_bars = 480;
// In pixels. The plot takes bar_room for each bar within the two limits; the full 480 bars share
// 960, 2 for each.
constexpr double most_width = 960, least_width = 360, bar_room = 12;

// Time as whole units from 1970 (weeks begin on Monday), and back.
std::int64_t index_of(std::int64_t when, unit u) {
  std::int64_t days = floor_div(when, 86400);
  switch (u) {
    case unit::minute:
    case unit::hour:
    case unit::day:
      return floor_div(when, unit_seconds[static_cast<int>(u)]);
    case unit::week:
      // Day 0 is a Thursday and the Monday before it is day -3, hence the 3. Sunday 4 January 1970
      // is day 3 and gives 6 / 7 = 0; Monday the 5th is day 4 and gives 7 / 7 = 1.
      return floor_div(days + 3, 7);
    case unit::month:
    case unit::year:
      break;
  }
  std::int64_t y;
  int m, d;
  civil_of(days, y, m, d);
  // These two count from the year 0, not from 1970: March 2026 is 2026 * 12 + 2 = 24314, and the
  // index of a year is the year itself.
  return u == unit::month ? y * 12 + (m - 1) : y;
}

std::int64_t start_of(std::int64_t index, unit u) {
  switch (u) {
    case unit::minute:
    case unit::hour:
    case unit::day:
      return index * unit_seconds[static_cast<int>(u)];
    case unit::week:
      return (index * 7 - 3) * 86400;
    case unit::month:
      // Undoes the month index: 24314 gives the year 2026 and the month 24314 - 24312 + 1 = 3.
      // floor_div keeps the month between 1 and 12 for negative indexes too.
      return days_since_epoch(floor_div(index, 12),
                              static_cast<int>(index - floor_div(index, 12) * 12) + 1, 1) *
             86400;
    case unit::year:
      return days_since_epoch(index, 1, 1) * 86400;
  }
  return 0;
}

// "2026-12-21 03:00", "2026-12-21", "2026-12" or "2026" for a time, as
// fine as the unit.
std::string time_label(std::int64_t when, unit u) {
  std::string date = civil_date(floor_div(when, 86400));
  // Cut from the end, so the number of digits in the year does not matter.
  if (u == unit::month) return date.substr(0, date.size() - 3);
  if (u == unit::year) return date.substr(0, date.size() - 6);
  if (u >= unit::day) return date;
  // Taking off the floored day keeps this between 0 and 86399 for times before 1970 as well. 11100
  // seconds give 3 hours and 300 / 60 = 5 minutes, "03:05".
  std::int64_t in_day = when - floor_div(when, 86400) * 86400;
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:%02d", static_cast<int>(in_day / 3600),
                static_cast<int>(in_day % 3600 / 60));
  return date + clock;
}

struct bar {
  std::int64_t start;
  verdict_counts counts;
};

// The bars follow one another without holes: bars[i] stands for the index first + i of the bucket.
// chart_of relies on this to find the bar of a period, and ticks_of to find the end of the last
// bar.
struct chart {
  unit bucket = unit::hour;
  std::int64_t first = 0;  // index of the first bar
  std::vector<bar> bars;
  double width = 0, bar_width = 0;  // of the plot
};

// The finest unit whose bars over the period are few enough, and no finer
// than the counts are kept.
unit bucket_for(std::int64_t from, std::int64_t to, std::int64_t resolution) {
  // Tries minute to month; the year is the fallback, whatever number of bars it gives. Both ends
  // have a bar, so a difference below 480 means at most 480 bars. For counts kept by the hour over
  // 30 days, minutes are skipped as too fine, hours differ by about 720, and days fit.
  for (int u = 0; u < 5; ++u) {
    if (unit_seconds[u] < resolution) continue;
    if (index_of(to, unit(u)) - index_of(from, unit(u)) < most_bars) return unit(u);
  }
  return unit::year;
}

chart chart_of(const periods& shown, std::int64_t resolution) {
  chart c;
  // Needs at least one period, in ascending order: the first and the last set the range, and each
  // one between them then finds its bar inside it.
  c.bucket = bucket_for(shown.front().first, shown.back().first, resolution);
  c.first = index_of(shown.front().first, c.bucket);
  std::int64_t last = index_of(shown.back().first, c.bucket);
  // Units without a request get a bar too, which keeps the time axis even.
  for (std::int64_t i = c.first; i <= last; ++i) c.bars.push_back({start_of(i, c.bucket), {}});
  // Several periods can share a bar, so their counts are added up.
  for (const auto& [when, counts] : shown) {
    c.bars[static_cast<std::size_t>(index_of(when, c.bucket) - c.first)].counts.add(counts);
  }
  // 10 bars would take 120 pixels, are widened to 360 and get 36 each; 100 bars would take 1200,
  // are held to 960 and get 9.6 each.
  c.width = std::clamp(bar_room * static_cast<double>(c.bars.size()), least_width, most_width);
  c.bar_width = c.width / static_cast<double>(c.bars.size());
  return c;
}

// The axes --------------------------------------------------------------------

// Room around the plot for the axes' labels; a date label may stand out
// half its width past the last bar.
constexpr double left_margin = 56, right_margin = 64, top_margin = 10, plot_height = 200,
                 bottom_margin = 44;

// The count axis runs from 0 to a round number at or above the most, in
// steps of 1, 2 or 5 times a power of ten.
std::size_t count_step(std::size_t most) {
  // Finds the smallest step of which five reach `most`. For 37, five steps of 5 reach only 25 and
  // five of 10 reach 50, so it is 10. For 120, steps of 20 reach only 100, so it is 50.
  std::size_t step = 1;
  for (;;) {
    for (std::size_t factor : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      if (most <= 5 * factor * step) return factor * step;
    }
    step *= 10;
  }
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string count_axis(std::size_t top, std::size_t step) {
  std::string svg = "<g class=\"count-axis\">\n";
  for (std::size_t v = 0; v <= top; v += step) {
    // `top` has to be a positive multiple of `step`: it is the divisor here, and the last tick
    // then meets the upper edge of the plot. y grows downwards in SVG, so 0 lies at 210 and `top`
    // at 10; 10 out of 40 lies at 10 + 200 * 0.75 = 160.
    double y = top_margin + plot_height * (1 - static_cast<double>(v) / static_cast<double>(top));
    svg += "<line class=\"grid\" x1=\"" + number(left_margin) + "\" x2=\"" +
           number(left_margin - 4) + "\" y1=\"" + number(y) + "\" y2=\"" + number(y) + "\"/>";
    svg += "<text class=\"tick\" x=\"" + number(left_margin - 6) + "\" y=\"" + number(y + 4) +
           "\" text-anchor=\"end\">" + std::to_string(v) + "</text>\n";
  }
  svg += "<text class=\"axis-title\" transform=\"translate(12 " +
         number(top_margin + plot_height / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">requests</text>\n";
  return svg + "</g>\n";
}

// A step of the date ticks: `count` units.
struct tick_step {
  unit u;
  int count;
};

// Ordered from fine to coarse, because date_axis takes the first step whose labels fit.
constexpr tick_step tick_steps[] = {
    {unit::minute, 1},  {unit::minute, 2},  {unit::minute, 5}, {unit::minute, 10},
    {unit::minute, 15}, {unit::minute, 30}, {unit::hour, 1},   {unit::hour, 2},
    {unit::hour, 3},    {unit::hour, 6},    {unit::hour, 12},  {unit::day, 1},
    {unit::day, 2},     {unit::week, 1},    {unit::week, 2},   {unit::month, 1},
    {unit::month, 2},   {unit::month, 3},   {unit::month, 6},  {unit::year, 1},
    {unit::year, 2},    {unit::year, 5},    {unit::year, 10},  {unit::year, 20},
    {unit::year, 50},   {unit::year, 100},  {unit::year, 200}, {unit::year, 500},
    {unit::year, 1000}, {unit::year, 2000}, {unit::year, 5000}};

// The room a label of the unit takes, in pixels.
double label_room(unit u) {
  return u < unit::day ? 110 : u < unit::month ? 76 : u == unit::month ? 60 : 44;
}

// The x of a time on the plot.
double x_of(const chart& c, std::int64_t when) {
  double at;
  // Months and years vary in length but their bars do not, so a time is placed by index, at the
  // start of its bar. Shorter units have a fixed length and place it by its share: noon in a bar
  // of one day lies half a bar from the start.
  if (c.bucket >= unit::month) {
    at = static_cast<double>(index_of(when, c.bucket) - c.first);
  } else {
    at = static_cast<double>(when - c.bars.front().start) /
         static_cast<double>(unit_seconds[static_cast<int>(c.bucket)]);
  }
  return left_margin + at * c.bar_width;
}

// The ticks of a step between the start of the first bar and the end of
// the last: the times where a whole number of `count` units begins.
std::vector<std::int64_t> ticks_of(const chart& c, tick_step s) {
  std::vector<std::int64_t> ticks;
  // This unit may begin before the first bar, as a month can with bars of weeks; such a tick is
  // dropped in the loop.
  std::int64_t from = index_of(c.bars.front().start, s.u);
  // The start of the unit after the last bar, so the right edge of the plot can have a tick too.
  std::int64_t end = start_of(c.first + static_cast<std::int64_t>(c.bars.size()), c.bucket);
  for (std::int64_t i = from; start_of(i, s.u) <= end; ++i) {
    // Months are counted from January, so a step of 3 falls on January, April, July and October.
    // Other units go by their index: a step of 5 years falls on 2025 and 2030.
    std::int64_t whole = s.u == unit::month ? i - floor_div(i, 12) * 12 : i;
    if (whole % s.count != 0 || start_of(i, s.u) < c.bars.front().start) continue;
    ticks.push_back(start_of(i, s.u));
    // 65 labels need at least 65 * 44 = 2860 pixels, more than the widest plot of 960, so
    // date_axis turns down a list cut here.
    if (ticks.size() > 64) break;
  }
  return ticks;
}

std::string date_axis(const chart& c) {
  double room = c.width;
  // Only its unit matters later, for the labels. Should no step fit, `ticks` stays empty and the
  // axis is drawn without them.
  tick_step chosen = tick_steps[std::size(tick_steps) - 1];
  std::vector<std::int64_t> ticks;
  for (tick_step s : tick_steps) {
    // Ticks no closer than the bars; months and years, which begin on
    // any day of the week, fall inside the bars of weeks.
    if (unit_seconds[static_cast<int>(s.u)] * s.count < unit_seconds[static_cast<int>(c.bucket)]) {
      continue;
    }
    // 100 bars of a day make a plot of 960 pixels. Steps of one and two days give far too many
    // labels, single weeks 14 or 15 of 76 pixels, at least 1064; every second week gives at most
    // 8, or 608, and is chosen.
    std::vector<std::int64_t> found = ticks_of(c, s);
    if (static_cast<double>(found.size()) * label_room(s.u) <= room) {
      chosen = s;
      ticks = found;
      break;
    }
  }
  double y = top_margin + plot_height;
  std::string svg = "<g class=\"date-axis\">\n<line class=\"axis\" x1=\"" + number(left_margin) +
                    "\" x2=\"" + number(left_margin + c.width) + "\" y1=\"" + number(y) +
                    "\" y2=\"" + number(y) + "\"/>\n";
  for (std::int64_t t : ticks) {
    double x = x_of(c, t);
    svg += "<line class=\"grid\" x1=\"" + number(x) + "\" x2=\"" + number(x) + "\" y1=\"" +
           number(y) + "\" y2=\"" + number(y + 5) + "\"/>";
    svg += "<text class=\"tick\" x=\"" + number(x) + "\" y=\"" + number(y + 18) +
           "\" text-anchor=\"middle\">" + time_label(t, chosen.u) + "</text>\n";
  }
  return svg + "</g>\n";
}

// Made of digits and fixed words, so it goes into the SVG without html_text; text from a log would
// need it.
std::string bar_title(const chart& c, const bar& b) {
  std::string title = time_label(b.start, c.bucket == unit::week ? unit::day : c.bucket);
  if (c.bucket == unit::week) title = "week of " + title;
  return title + ": " + std::to_string(b.counts.granted) + " granted, " +
         std::to_string(b.counts.denied) + " denied";
}

std::string chart_svg(const chart& c) {
  // Starts at 1 so that `step` and `top`, which are divided by, stay above zero.
  std::size_t most = 1;
  for (const bar& b : c.bars) most = std::max(most, b.counts.total());
  std::size_t step = count_step(most);
  // Rounds up to whole steps: 37 with a step of 10 gives (37 + 9) / 10 * 10 = 40.
  std::size_t top = (most + step - 1) / step * step;
  double width = left_margin + c.width + right_margin;
  std::string svg = "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    number(width) + "\" height=\"" +
                    number(top_margin + plot_height + bottom_margin) + "\" role=\"img\">\n" +
                    count_axis(top, step) + date_axis(c) + "<g class=\"bars\">\n";
  for (std::size_t i = 0; i < c.bars.size(); ++i) {
    const bar& b = c.bars[i];
    double x = left_margin + c.bar_width * static_cast<double>(i);
    // Both heights are shares of the same `top`. The denied part stands on the granted one, so its
    // y below takes off both heights.
    double g = plot_height * static_cast<double>(b.counts.granted) / static_cast<double>(top);
    double d = plot_height * static_cast<double>(b.counts.denied) / static_cast<double>(top);
    // One pixel stays free between bars, but a bar keeps at least one: of 36 it fills 35, of 2 it
    // fills 1.
    double base = top_margin + plot_height, w = std::max(c.bar_width - 1, 1.0);
    std::string title = "<title>" + bar_title(c, b) + "</title>";
    svg += "<g class=\"bar\">" + title;
    svg += "<rect class=\"granted\" data-count=\"" + std::to_string(b.counts.granted) + "\" x=\"" +
           number(x) + "\" y=\"" + number(base - g) + "\" width=\"" + number(w) + "\" height=\"" +
           number(g) + "\">" + title + "</rect>";
    svg += "<rect class=\"denied\" data-count=\"" + std::to_string(b.counts.denied) + "\" x=\"" +
           number(x) + "\" y=\"" + number(base - g - d) + "\" width=\"" + number(w) +
           "\" height=\"" + number(d) + "\">" + title + "</rect></g>\n";
  }
  return svg + "</g>\n</svg>\n";
}

// The tables ------------------------------------------------------------------

std::string cell(std::string_view text) {
  // Escapes its text, so callers pass it raw; markup handed in would show as plain characters.
  return "<td>" + html_text(text) + "</td>";
}
std::string cell(std::size_t n) {
  return "<td class=\"n\">" + std::to_string(n) + "</td>";
}

// The last row of a table cut at page_rows: what it leaves out, counted.
std::string more_row(std::size_t columns, std::size_t rest, std::string_view what,
                     std::size_t requests) {
  if (rest == 0) return "";
  // `columns` has to match the header of the table for the row to span it.
  return "<tr class=\"more\"><td colspan=\"" + std::to_string(columns) + "\">and " +
         counted(rest, what) + " more, not shown (" + counted(requests, "request") +
         ")</td></tr>\n";
}

std::string outlying_table(const periods& outlying, std::int64_t resolution) {
  if (outlying.empty()) return "";
  // The place of `resolution` in unit_seconds becomes the unit, so it has to equal one of the
  // entries: 3600 is at place 1, the hour. The labels are then as fine as the counts.
  unit u = unit(std::find(std::begin(unit_seconds), std::end(unit_seconds), resolution) -
                std::begin(unit_seconds));
  std::string html =
      "<h2>Dates far from the rest</h2>\n<p>These requests are dated far from all others (a "
      "clock set wrong?), so the chart leaves them out.</p>\n<table id=\"outlying\">\n"
      "<tr><th>from</th><th>granted</th><th>denied</th></tr>\n";
  std::size_t shown = std::min(outlying.size(), page_rows), rest = 0;
  for (std::size_t i = 0; i < outlying.size(); ++i) {
    const auto& [when, counts] = outlying[i];
    if (i >= shown) {
      rest += counts.total();
      continue;
    }
    html +=
        "<tr>" + cell(time_label(when, u)) + cell(counts.granted) + cell(counts.denied) + "</tr>\n";
  }
  return html + more_row(3, outlying.size() - shown, "period", rest) + "</table>\n";
}

std::string files_table(const log_summary& s) {
  if (s.files.size() < 2) return "";
  std::string html =
      "<h2>By log</h2>\n<table id=\"files\">\n<tr><th>log</th><th>requests</th><th>granted</th>"
      "<th>denied</th><th>first date</th><th>last date</th></tr>\n";
  std::size_t shown = 0, rest = 0, requests = 0;
  for (const log_file_summary& f : s.files) {
    // Unreadable logs are neither shown nor counted as left out, so `rest` is the number of
    // readable ones past page_rows.
    if (!f.facts.readable) continue;
    if (shown == page_rows) {
      ++rest;
      requests += f.counts.total();
      continue;
    }
    ++shown;
    html += "<tr>" + cell(f.facts.name) + cell(f.counts.total()) + cell(f.counts.granted) +
            cell(f.counts.denied) + cell(f.dates.first ? f.dates.first->text : "") +
            cell(f.dates.last ? f.dates.last->text : "") + "</tr>\n";
  }
  return html + more_row(6, rest, "log", requests) + "</table>\n";
}

// The keys' rows, those of most requests first (in the order of the keys
// among equals) as far as page_rows, and the last row for the rest: all
// of them counted while the counts are exact, otherwise at least those
// the listing leaves out.
std::string key_rows(key_listing listing, std::size_t requests) {
  std::size_t shown = std::min(listing.keys.size(), page_rows);
  auto first = listing.keys.begin() + static_cast<std::ptrdiff_t>(shown);
  // Only the rows shown need an order; the others stay unsorted and are merely counted. The
  // listing was taken by value, so sorting it leaves the caller's data alone.
  std::partial_sort(listing.keys.begin(), first, listing.keys.end(),
                    [](const key_tally& a, const key_tally& b) {
                      return a.requests != b.requests ? a.requests > b.requests : a.key < b.key;
                    });
  std::string html;
  for (auto k = listing.keys.begin(); k != first; ++k) {
    html += "<tr>" + cell(k->key) + cell(k->requests) + cell(k->granted) + cell(k->denied) +
            (listing.exact ? "" : cell(k->error)) + "</tr>\n";
    // `requests` starts as the total and ends as what the rows leave over. Approximate counts may
    // add up to more than the total, and the min stops the unsigned value from wrapping: 100 less
    // 70 leaves 30, and 30 less a count of 40 leaves 0.
    requests -= std::min(requests, k->requests);
  }
  std::size_t rest = listing.keys.size() - shown;
  // With exact counts the remainder belongs to the keys cut off here. With approximate ones the
  // rows may claim too much, so the remainder is a lower bound, and the keys the listing itself
  // left out are added.
  if (listing.exact) return html + more_row(4, rest, "key", requests);
  return html + "<tr class=\"more\"><td colspan=\"5\">and at least " +
         counted(rest + listing.other_keys, "key") + " more, not shown (at least " +
         counted(requests, "request") + ")</td></tr>\n";
}

std::string keys_table(const log_summary& s) {
  key_listing listing = list_keys(s);
  std::string html = "<h2>By key</h2>\n";
  if (!listing.exact) {
    html += "<p>Approximate: " + std::to_string(keys_room) +
            " keys are counted at a time; a count is at most its error too high.</p>\n";
    if (listing.keys.empty()) {
      return html +
             "<p id=\"keys\">none stands out: no key surely has more requests than "
             "another</p>\n";
    }
  }
  html += "<table id=\"keys\">\n<tr><th>key</th><th>requests</th><th>granted</th><th>denied</th>" +
          std::string(listing.exact ? "" : "<th>at most too high</th>") + "</tr>\n";
  // The listing is given away to be sorted, after its `exact` was read for the header.
  return html + key_rows(std::move(listing), s.total.total()) + "</table>\n";
}

std::string denied_table(const log_summary& s) {
  std::string html = "<h2>Clients denied most</h2>\n";
  if (!s.denied_clients.exact()) {
    html += "<p>Approximate: " + std::to_string(s.denied_clients.room()) +
            " clients are counted at a time; a count is at most its error too high.</p>\n";
  }
  bool exact = s.denied_clients.exact();
  std::vector<heavy_hitters::counted_text> clients =
      s.denied_clients.standing_out(most_denied_shown);
  if (clients.empty()) {
    return html + (s.total.denied == 0
                       ? "<p id=\"denied\">none</p>\n"
                       : "<p id=\"denied\">none stands out: no client is surely denied more "
                         "often than another</p>\n");
  }
  html += "<table id=\"denied\">\n<tr><th>client</th><th>denied</th>" +
          std::string(exact ? "" : "<th>at most too high</th>") + "</tr>\n";
  for (const auto& c : clients) {
    // The error cell depends on the same flag as its header, so the columns stay in line.
    html += "<tr>" + cell(c.text) + cell(c.count) + (exact ? "" : cell(c.error)) + "</tr>\n";
  }
  return html + "</table>\n";
}

// The styles stand in the page itself, which therefore loads no other file. Their class names are
// those the tables and the chart give to their elements, and have to change together with them.
std::string page_head(const log_summary& s) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Access log: " +
         html_text(s.title()) +
         "</title>\n<style>\n"
         "body { font-family: sans-serif; margin: 2em; }\n"
         "table { border-collapse: collapse; margin-bottom: 2em; }\n"
         "th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }\n"
         "td.n { text-align: right; }\n"
         "td { max-width: 40em; overflow-wrap: anywhere; }\n"
         "tr.more td { font-style: italic; }\n"
         "rect.granted { fill: #2a7; } rect.denied { fill: #c33; }\n"
         "svg text { font-size: 11px; } svg line { stroke: #888; }\n"
         "</style>\n</head>\n<body>\n<h1>Access log: " +
         html_text(s.title()) + "</h1>\n";
}

}  // namespace

std::string log_page(const log_summary& s, const std::string& patterns_section) {
  std::string page = page_head(s) + "<p id=\"summary\">" + html_text(counts_line(s.total));
  if (s.dates.first) {
    page += ", " + html_text(s.dates.first->text) + " to " + html_text(s.dates.last->text);
  }
  page += "</p>\n";
  // This path closes the document itself and leaves out the tables and the patterns' section.
  if (s.total.total() == 0) {
    return page + "<p id=\"no-requests\">no requests in this log</p>\n</body>\n</html>\n";
  }
  // A copy, because split_outlying erases from it. `outlying` is filled while the chart is built,
  // so its table can only come afterwards.
  periods all(s.times.periods().begin(), s.times.periods().end()), outlying;
  if (!all.empty()) {
    chart c = chart_of(split_outlying(all, outlying), s.times.resolution());
    // Bars of weeks, months and years are headed with full dates, those of minutes and hours with
    // the clock as well. The second label is the start of the last bar, not its end.
    unit shown = std::min(c.bucket, unit::day);
    page += "<h2>Requests per " + std::string(unit_names[static_cast<int>(c.bucket)]) + ", " +
            time_label(c.bars.front().start, shown) + " to " +
            time_label(c.bars.back().start, shown) + " (green granted, red denied)</h2>\n" +
            chart_svg(c);
  }
  page += outlying_table(outlying, s.times.resolution());
  if (s.undated > 0) {
    page += "<p id=\"undated\">" + counted(s.undated, "request") +
            " without a date (the clock gave none), not in the chart.</p>\n";
  }
  // `patterns_section` goes in unescaped, so the caller has to pass finished HTML or an empty
  // string.
  return page + files_table(s) + keys_table(s) + denied_table(s) + patterns_section +
         "</body>\n</html>\n";
}

}  // namespace kavrel::check
