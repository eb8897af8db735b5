/*
 * Reads an access log, counts its requests and reports them as text or JSON and, when asked, as an
 * HTML page with a chart. run_log_command drives the work: read_log hands over the entries one at
 * a time, and count_entry adds them to a single log_facts. The summaries and the page take that
 * record as const, so it must be filled before they run. Dates become ISO 8601 text, whose plain
 * comparison is also time order; the map of hours and the first and last dates rest on this.
 */
#include "check/check.hpp"
#include "check/log_input.hpp"

#include <fcntl.h>
#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/access_log.hpp"
#include "access/tokens.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

// Lines of the log ---------------------------------------------------------

namespace {

// The position of a three-letter name in the list, or -1.
int name_index(std::string_view names, std::string_view name) {
  // The names stand three letters each with nothing between them, so only multiples of 3 are
  // tried; a match at offset 9 gives index 3.
  for (std::size_t i = 0; i + 3 <= names.size(); i += 3) {
    if (names.substr(i, 3) == name) return static_cast<int>(i / 3);
  }
  return -1;
}

// The number of the digits at [at, at + count), or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // There is no bounds check here: date_order tests the layout, and so the length, before it calls
  // this.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Whether the text has the layout, 'd' standing for a digit.
bool has_layout(std::string_view text, std::string_view layout) {
  if (text.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'w' in the layout lets any character through; other characters except 'd' must match
    // exactly.
    if (layout[i] == 'd' ? !digit : (layout[i] != 'w' && text[i] != layout[i])) return false;
  }
  return true;
}

// The date written when no time was known counts as well formed although date_order gives nothing
// for it, so such a line is kept and its request counted without an hour.
bool is_log_date(std::string_view date) {
  return date == unknown_log_date || date_order(date);
}

// Runs on the key after its escapes are read back. An escaped separator that unescaped left as
// text therefore does not make the key fail.
bool is_key(std::string_view key) {
  return !key.empty() && std::none_of(key.begin(), key.end(), [](char c) {
    return is_token_separator(static_cast<unsigned char>(c));
  });
}

// A field with the "\xNN" escapes of the line read back: a control byte,
// the backslash, the double quote, and the two bytes of a C1 control in
// UTF-8 form. The program escapes every backslash it writes, so each of
// these stands for its byte; a backslash that begins none of them (in a
// line written before backslashes were escaped) stands for itself, and so
// does "\x09" to "\x0d" in a key, which never holds those bytes.
std::string unescaped(std::string_view field, bool key) {
  auto escaped_byte = [field](std::size_t at) {
    // Four characters must remain from `at`, so a sequence cut off by the end of the field gives
    // -1 and stays as it is.
    if (at + 3 >= field.size() || field[at] != '\\' || field[at + 1] != 'x') return -1;
    int high = hex_digit_value(field[at + 2]);
    int low = hex_digit_value(field[at + 3]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
  };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    int byte = escaped_byte(i);
    // A C1 control takes two escapes in a row, so the second is looked for four characters on, and
    // only after C2.
    int next = byte == 0xC2 ? escaped_byte(i + 4) : -1;
    bool single = (byte >= 0 && byte <= 0x1F) || byte == 0x7F || byte == '\\' || byte == '"';
    if (single && !(key && is_token_separator(static_cast<unsigned char>(byte)))) {
      out += static_cast<char>(byte);
      // The loop adds one more, so the four characters of the escape are passed; the pair below
      // passes eight in the same way.
      i += 3;
    } else if (next >= 0x80 && next <= 0x9F) {
      out += static_cast<char>(0xC2);
      out += static_cast<char>(next);
      i += 7;
    } else {
      // Also reached by an escape of a byte outside the accepted set, such as "\x41": its
      // backslash is copied and the rest follows as plain characters.
      out += field[i];
    }
  }
  return out;
}

}  // namespace

// Turns "Tue Apr 07 08:05:09 1998" into "1998-04-07T08:05:09", or gives nothing when a part is out
// of range. The layout is tested first because the fixed offsets below need all 24 characters. The
// weekday has only to be a listed name; it is not compared with the date.
std::optional<std::string> date_order(std::string_view date) {
  if (!has_layout(date, "www www dd dd:dd:dd dddd") ||
      name_index(log_day_names, date.substr(0, 3)) < 0) {
    return std::nullopt;
  }
  int month = name_index(log_month_names, date.substr(4, 3));
  int day = digits_at(date, 8, 2);
  int hour = digits_at(date, 11, 2);
  int minute = digits_at(date, 14, 2);
  int second = digits_at(date, 17, 2);
  // name_index counts months from 0 and the calendar from 1, hence month + 1. Second 60 is let
  // through, as a leap second has it.
  if (month < 0 || !is_calendar_date(digits_at(date, 20, 4), month + 1, day) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::string iso(date.substr(20, 4));
  iso += '-';
  iso += static_cast<char>('0' + (month + 1) / 10);
  iso += static_cast<char>('0' + (month + 1) % 10);
  iso += '-';
  iso += date.substr(8, 2);
  iso += 'T';
  iso += date.substr(11, 8);
  return iso;
}

// Takes a day alone or with a time down to the hour, minute or second. Only the places of digits
// and marks are tested, not whether the numbers form a calendar date.
bool is_iso_date(std::string_view text) {
  return has_layout(text, "dddd-dd-dd") || has_layout(text, "dddd-dd-ddTdd") ||
         has_layout(text, "dddd-dd-ddTdd:dd") || has_layout(text, "dddd-dd-ddTdd:dd:dd");
}

// Works from the end of the line to its start: the verdict, then the date, then the quoted fields.
// An empty result means success; after a reason the entry may be partly filled, since `granted` is
// set first, and must not be used.
std::string_view parse_log_line(std::string_view line, log_entry& entry) {
  std::string_view granted = log_granted_end.substr(0, log_granted_end.size() - 1);
  std::string_view denied = log_denied_end.substr(0, log_denied_end.size() - 1);
  entry.granted = line.ends_with(granted);
  if (!entry.granted && !line.ends_with(denied)) {
    return "it does not end with \"Access Granted\" or \"Access Denied\"";
  }
  line.remove_suffix(entry.granted ? granted.size() : denied.size());
  // The length is tested first, so that the subtraction cannot wrap below zero.
  if (line.size() < date_room || !is_log_date(line.substr(line.size() - date_room))) {
    return "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
  }
  if (!line.starts_with('"')) return "it has no quoted key and client";
  line.remove_prefix(1);
  std::string_view fields[3];
  std::size_t count = 0;
  for (std::size_t at = 0;;) {
    std::size_t seam = line.find(log_field_separator, at);
    // Checked before the store, so a fourth piece is reported instead of being written past the
    // end of `fields`.
    if (count == 3) return "a field holds the separator '\", \"': the line is torn or forged";
    fields[count++] = line.substr(at, seam == std::string_view::npos ? seam : seam - at);
    if (seam == std::string_view::npos) break;
    at = seam + log_field_separator.size();
  }
  if (count < 3) return "it has no quoted key and client";
  entry.date = fields[2];
  // The last date_room characters are already known to be a date; with this length the third field
  // is exactly those characters.
  if (entry.date.size() != date_room) return "it has no quoted key and client";
  entry.key = unescaped(fields[0], true);
  entry.client = unescaped(fields[1], false);
  if (!is_key(entry.key)) return "its key is empty or holds white space";
  return {};
}

// Wraps read_logs for a single file. Nothing is returned when the log could not be read, which
// differs from 0, a log read with no bad lines.
std::optional<std::size_t> read_log(const std::string& file, report& r,
                                    const std::function<void(const log_entry&)>& take) {
  std::vector<log_file_facts> facts;
  if (!read_logs(
          {file}, r, [&](const logged_request& request) { take(request.entry); }, &facts)) {
    return std::nullopt;
  }
  return facts[0].bad_lines;
}

std::string log_of_home(const options& o) {
  path_text start_up, log;
  build_locations(o.home.value_or(""), start_up, log);
  return buffer_text(log);
}

// The summary ---------------------------------------------------------------

namespace {

constexpr std::size_t most_denied_shown = 10;

struct verdict_counts {
  std::size_t granted = 0;
  std::size_t denied = 0;
};

// One date in two forms: `iso` is compared and goes into the JSON, `text` keeps the log's own
// wording for the summary and the page.
struct dated {
  std::string iso;
  std::string text;
};

// The state that count_entry fills and the reports read. `first` and `last` are set by the same
// first dated entry, so testing `first` is enough before using both.
struct log_facts {
  std::string file;
  bool readable = false;
  verdict_counts total;
  std::map<std::string, verdict_counts> by_key;
  std::map<std::string, std::size_t> denied_clients;
  std::map<std::string, verdict_counts> by_hour;  // "1998-04-07T08"
  std::optional<dated> first, last;
  std::size_t bad_lines = 0;
};

// Adds one request to the total, its key and, when it has a time, its hour. A request without a
// time still counts in the first two, so the hours may add up to less than the total.
void count_entry(log_facts& f, const log_entry& entry) {
  verdict_counts& key = f.by_key[entry.key];
  std::optional<std::string> iso = date_order(entry.date);
  // The first 13 characters of the ISO text are the day and hour, such as "1998-04-07T08".
  verdict_counts* hour = iso ? &f.by_hour[iso->substr(0, 13)] : nullptr;
  if (entry.granted) {
    ++f.total.granted;
    ++key.granted;
    if (hour) ++hour->granted;
  } else {
    ++f.total.denied;
    ++key.denied;
    if (hour) ++hour->denied;
    ++f.denied_clients[entry.client];
  }
  if (!iso) return;
  // Among equal times the first entry met stays `first`, while >= lets the latest one met become
  // `last`. The order of lines in the log thus need not be the order of time.
  if (!f.first || *iso < f.first->iso) f.first = dated{*iso, std::string(entry.date)};
  if (!f.last || *iso >= f.last->iso) f.last = dated{*iso, std::string(entry.date)};
}

// The map yields clients in text order and the stable sort keeps that order among equal counts, so
// the same log gives the same list each time. The cut to ten comes after the sort.
std::vector<std::pair<std::string, std::size_t>> most_denied(const log_facts& f) {
  std::vector<std::pair<std::string, std::size_t>> clients(f.denied_clients.begin(),
                                                           f.denied_clients.end());
  std::stable_sort(clients.begin(), clients.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (clients.size() > most_denied_shown) clients.resize(most_denied_shown);
  return clients;
}

std::string counts_line(const verdict_counts& c) {
  return counted(c.granted + c.denied, "request") + ", " + std::to_string(c.granted) +
         " granted, " + std::to_string(c.denied) + " denied";
}

std::string summary_text(const log_facts& f) {
  std::string out = shown(f.file) + ": " + counts_line(f.total);
  if (f.bad_lines > 0) out += ", " + counted(f.bad_lines, "line") + " not in the log's format";
  out += "\n";
  if (f.first) out += "dates: " + f.first->text + " to " + f.last->text + "\n";
  if (!f.by_key.empty()) out += "by key:\n";
  for (const auto& [key, counts] : f.by_key) {
    out += "  " + quoted(key) + ": " + counts_line(counts) + "\n";
  }
  std::vector<std::pair<std::string, std::size_t>> clients = most_denied(f);
  if (!clients.empty()) out += "most often denied:\n";
  for (const auto& [client, count] : clients) {
    out += "  " + quoted(client) + ": " + std::to_string(count) + "\n";
  }
  return out;
}

// Written for an unreadable log too, with "readable" false and counts of 0. The diagnostics come
// from the report, so errors must be in it before this is called.
std::string summary_json(const log_facts& f, const report& r) {
  json_writer json;
  json.begin_object();
  json.key("command").string("log");
  json.key("file").string(f.file);
  json.key("readable").boolean(f.readable);
  json.key("requests").number(f.total.granted + f.total.denied);
  json.key("granted").number(f.total.granted);
  json.key("denied").number(f.total.denied);
  json.key("first_date").optional_string(f.first ? std::optional(f.first->iso) : std::nullopt);
  json.key("last_date").optional_string(f.last ? std::optional(f.last->iso) : std::nullopt);
  json.key("keys").begin_array();
  for (const auto& [key, counts] : f.by_key) {
    json.begin_object().key("key").string(key);
    json.key("granted").number(counts.granted);
    json.key("denied").number(counts.denied).end_object();
  }
  json.end_array();
  json.key("most_denied").begin_array();
  for (const auto& [client, count] : most_denied(f)) {
    json.begin_object().key("client").string(client);
    json.key("denied").number(count).end_object();
  }
  json.end_array();
  json.key("lines_not_in_format").number(f.bad_lines);
  write_diagnostics_json(json, r);
  json.end_object();
  return json.finish();
}

// The page ------------------------------------------------------------------

std::string html_escaped(std::string_view text) {
  std::string out;
  // shown() works on the raw text first; the other way round it would be given the HTML references
  // as input.
  for (char c : shown(text)) {
    std::string_view ref = html_reference(c);
    if (ref.empty()) {
      out += c;
    } else {
      out += ref;
    }
  }
  return out;
}

// Days from 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long days_from_civil(int y, int m, int d) {
  // January and February are counted with the year before, which puts a leap day at the end of the
  // counted year. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil: day 0 gives doe 135080, yoe 369, doy 306 and mp 10, so month 1,
// day 1, and the year moves up from 1969 to 1970.
std::string civil_from_days(long z) {
  z += 719468;
  // Division truncates toward zero, so a negative day is shifted first to round its era down.
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp < 10 ? mp + 3 : mp - 9;
  char text[64];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", y + (m <= 2), m, d);
  return text;
}

// Hours from 1970-01-01T00 of "YYYY-MM-DDTHH".
long hour_number(const std::string& hour) {
  // The fixed offsets and std::stoi rely on a key made by count_entry, which has digits in these
  // places. "1998-04-07T08" is day 10323, so hour 247760.
  int y = std::stoi(hour.substr(0, 4)), m = std::stoi(hour.substr(5, 2));
  int d = std::stoi(hour.substr(8, 2)), h = std::stoi(hour.substr(11, 2));
  return days_from_civil(y, m, d) * 24 + h;
}

struct chart_bar {
  std::string label;
  verdict_counts counts;
};

// Every hour of the log's span, or every day when it spans more than two
// days (at most the last 1000).
std::vector<chart_bar> chart_bars(const log_facts& f) {
  std::vector<chart_bar> bars;
  if (f.by_hour.empty()) return bars;
  long first = hour_number(f.by_hour.begin()->first);
  long last = hour_number(f.by_hour.rbegin()->first);
  // A difference of exactly 48 hours still gives hourly bars, 49 of them. log_page repeats this
  // test for its heading, so the two limits must change together.
  bool daily = last - first > 48;
  long step = daily ? 24 : 1;
  long from = daily ? first / 24 : first, to = daily ? last / 24 : last;
  from = std::max(from, to - 999);
  // Hours or days without requests get a bar with zero counts, which keeps the time axis even.
  for (long i = from; i <= to; ++i) {
    std::string day = civil_from_days(daily ? i : i / 24);
    char hour[8];
    std::snprintf(hour, sizeof hour, " %02ld:00", i % 24);
    bars.push_back({daily ? day : day + hour, {}});
  }
  for (const auto& [hour, counts] : f.by_hour) {
    // Maps an hour to its bar: in a daily chart from day 10320, an hour of day 10323 falls into
    // bar 3. Several hours of a day add up in one bar.
    long at = hour_number(hour) / step - from;
    // Below zero are the days that the limit of 1000 bars has cut off.
    if (at < 0) continue;
    bars[static_cast<std::size_t>(at)].counts.granted += counts.granted;
    bars[static_cast<std::size_t>(at)].counts.denied += counts.denied;
  }
  return bars;
}

std::string chart_svg(const std::vector<chart_bar>& bars) {
  // Starts at 1 so that the scaling below does not divide by zero when there are no requests.
  std::size_t most = 1;
  for (const chart_bar& b : bars) most = std::max(most, b.counts.granted + b.counts.denied);
  // Twelve units for each bar, but at least 400 in all: 50 bars make 600.
  const double height = 200, width = std::max<double>(400, 12.0 * bars.size());
  double bar = width / static_cast<double>(std::max<std::size_t>(bars.size(), 1));
  std::string svg = "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(static_cast<int>(width)) + "\" height=\"" +
                    std::to_string(static_cast<int>(height + 20)) + "\" role=\"img\">\n";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const verdict_counts& c = bars[i].counts;
    // Heights are scaled to the busiest bar: if that has 8 requests, 2 denied ones are 50 of the
    // 200 units high.
    double g = height * static_cast<double>(c.granted) / static_cast<double>(most);
    double d = height * static_cast<double>(c.denied) / static_cast<double>(most);
    double x = bar * static_cast<double>(i);
    auto rect = [&](double y, double h, const char* cls, std::size_t n, const char* what) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "<rect class=\"%s\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\">"
                    "<title>",
                    cls, x, y, std::max(bar - 1, 1.0), h);
      // The label is added outside the fixed buffer, which holds just the class and the numbers,
      // so its length cannot cut the markup short.
      svg += text + html_escaped(bars[i].label) + ": " + std::to_string(n) + " " + what +
             "</title></rect>\n";
    };
    // In SVG y grows downward, so the granted part starts at height - g to stand on the base line,
    // and the denied part is stacked on top of it.
    rect(height - g, g, "granted", c.granted, "granted");
    rect(height - g - d, d, "denied", c.denied, "denied");
  }
  // The first and last labels go into the 20 units left below the bars. With no bars both are
  // empty, as front() and back() need an element.
  svg += "<text x=\"0\" y=\"" + std::to_string(static_cast<int>(height + 15)) + "\">" +
         (bars.empty() ? "" : html_escaped(bars.front().label)) + "</text>\n";
  svg += "<text x=\"" + std::to_string(static_cast<int>(width)) + "\" y=\"" +
         std::to_string(static_cast<int>(height + 15)) + "\" text-anchor=\"end\">" +
         (bars.empty() ? "" : html_escaped(bars.back().label)) + "</text>\n";
  return svg + "</svg>\n";
}

// Text from the log and the file name pass through html_escaped before they join the markup;
// counts are put in directly. The chart escapes its own labels.
std::string log_page(const log_facts& f) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Access log: " +
      html_escaped(f.file) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 2em; }\n"
      "table { border-collapse: collapse; margin-bottom: 2em; }\n"
      "th, td { border: 1px solid #ccc; padding: 0.2em 0.6em; text-align: left; }\n"
      "td.n { text-align: right; }\n"
      "rect.granted { fill: #2a7; } rect.denied { fill: #c33; }\n"
      "svg text { font-size: 11px; }\n"
      "</style>\n</head>\n<body>\n<h1>Access log: " +
      html_escaped(f.file) + "</h1>\n<p id=\"summary\">" + html_escaped(counts_line(f.total));
  if (f.first) page += ", " + html_escaped(f.first->text) + " to " + html_escaped(f.last->text);
  page += "</p>\n<h2>Requests per " +
          std::string(!f.by_hour.empty() && hour_number(f.by_hour.rbegin()->first) -
                                                    hour_number(f.by_hour.begin()->first) >
                                                48
                          ? "day"
                          : "hour") +
          " (green granted, red denied)</h2>\n" + chart_svg(chart_bars(f));
  page +=
      "<h2>By key</h2>\n<table id=\"keys\">\n"
      "<tr><th>key</th><th>requests</th><th>granted</th><th>denied</th></tr>\n";
  for (const auto& [key, c] : f.by_key) {
    page += "<tr><td>" + html_escaped(key) + "</td><td class=\"n\">" +
            std::to_string(c.granted + c.denied) + "</td><td class=\"n\">" +
            std::to_string(c.granted) + "</td><td class=\"n\">" + std::to_string(c.denied) +
            "</td></tr>\n";
  }
  page +=
      "</table>\n<h2>Clients denied most</h2>\n<table id=\"denied\">\n"
      "<tr><th>client</th><th>denied</th></tr>\n";
  for (const auto& [client, count] : most_denied(f)) {
    page += "<tr><td>" + html_escaped(client) + "</td><td class=\"n\">" + std::to_string(count) +
            "</td></tr>\n";
  }
  return page + "</table>\n</body>\n</html>\n";
}

// Writes the page; false (and an error) when the file cannot be written.
void write_page(const std::string& path, const std::string& page, report& r) {
  // An existing page is emptied on opening, so a write that fails later does not leave the old one
  // in place.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, page.data(), page.size())) {
    r.error(path, 0, "cannot write the page (" + std::string(std::strerror(errno)) + ")");
  }
  // Closed after the error is reported, because closing could change the errno that the message
  // needs.
  if (fd >= 0) close_fd(fd);
}

}  // namespace

// Order matters: the log is counted, then the page is written, then the summary goes out, so that
// a failure to write the page is among the JSON diagnostics and in the status.
int run_log_command(const options& o, out_stream& out, out_stream& err) {
  // With JSON the report gets no stream, as its diagnostics are part of the object written at the
  // end.
  report r(o.allowed, o.json ? nullptr : &err);
  log_facts f;
  f.file = o.operands.empty() ? log_of_home(o) : o.operands[0];
  // Asked only when the log's place was derived from the home; a log named as an operand does not
  // depend on it. The error does not stop the reading.
  if (o.operands.empty() && o.home && !home_is_accepted(*o.home, o.homes_file.c_str())) {
    r.error(o.homes_file, 0,
            "home " + quoted(*o.home) +
                " is not an accepted home: requests that name it are logged in " +
                std::string(access_log_location));
  }
  // Entries are counted as they are read, so the log is not held in memory.
  std::optional<std::size_t> bad_lines =
      read_log(f.file, r, [&](const log_entry& entry) { count_entry(f, entry); });
  f.readable = bad_lines.has_value();
  f.bad_lines = bad_lines.value_or(0);
  if (o.html && f.readable) write_page(*o.html, log_page(f), r);
  if (o.json) {
    out.put(summary_json(f, r));
  } else if (f.readable) {
    out.put(summary_text(f));
  }
  return r.status();
}

}  // namespace kavrel::check
