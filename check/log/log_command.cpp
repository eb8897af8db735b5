#include "check/check.hpp"
#include "check/log/input.hpp"
#include "check/log/patterns.hpp"
#include "check/log/summary.hpp"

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
  for (std::size_t i = 0; i + 3 <= names.size(); i += 3) {
    if (names.substr(i, 3) == name) return static_cast<int>(i / 3);
  }
  return -1;
}

// The number of the digits at [at, at + count), or -1.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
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
    if (layout[i] == 'd' ? !digit : (layout[i] != 'w' && text[i] != layout[i])) return false;
  }
  return true;
}

bool is_log_date(std::string_view date) {
  return date == unknown_log_date || date_order(date);
}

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
    if (at + 3 >= field.size() || field[at] != '\\' || field[at + 1] != 'x') return -1;
    int high = hex_digit_value(field[at + 2]);
    int low = hex_digit_value(field[at + 3]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
  };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    int byte = escaped_byte(i);
    int next = byte == 0xC2 ? escaped_byte(i + 4) : -1;
    bool single = (byte >= 0 && byte <= 0x1F) || byte == 0x7F || byte == '\\' || byte == '"';
    if (single && !(key && is_token_separator(static_cast<unsigned char>(byte)))) {
      out += static_cast<char>(byte);
      i += 3;
    } else if (next >= 0x80 && next <= 0x9F) {
      out += static_cast<char>(0xC2);
      out += static_cast<char>(next);
      i += 7;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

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

bool is_iso_date(std::string_view text) {
  return has_layout(text, "dddd-dd-dd") || has_layout(text, "dddd-dd-ddTdd") ||
         has_layout(text, "dddd-dd-ddTdd:dd") || has_layout(text, "dddd-dd-ddTdd:dd:dd");
}

namespace {

constexpr std::string_view no_key_and_client = "it has no quoted key and client";

// Takes the verdict off the end of the line; a fault when it has none.
std::string_view take_verdict(std::string_view& line, bool& granted) {
  std::string_view granted_end = log_granted_end.substr(0, log_granted_end.size() - 1);
  std::string_view denied_end = log_denied_end.substr(0, log_denied_end.size() - 1);
  granted = line.ends_with(granted_end);
  if (!granted && !line.ends_with(denied_end)) {
    return "it does not end with \"Access Granted\" or \"Access Denied\"";
  }
  line.remove_suffix(granted ? granted_end.size() : denied_end.size());
  return {};
}

// The key, the client and the date, between the separators; a fault when
// there are not three fields.
std::string_view split_fields(std::string_view line, std::string_view (&fields)[3]) {
  std::size_t count = 0;
  for (std::size_t at = 0;;) {
    std::size_t seam = line.find(log_field_separator, at);
    if (count == 3) return "a field holds the separator '\", \"': the line is torn or forged";
    fields[count++] = line.substr(at, seam == std::string_view::npos ? seam : seam - at);
    if (seam == std::string_view::npos) break;
    at = seam + log_field_separator.size();
  }
  return count < 3 ? no_key_and_client : std::string_view{};
}

}  // namespace

std::string_view parse_log_line(std::string_view line, log_entry& entry) {
  std::string_view fault = take_verdict(line, entry.granted);
  if (!fault.empty()) return fault;
  if (line.size() < date_room || !is_log_date(line.substr(line.size() - date_room))) {
    return "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
  }
  if (!line.starts_with('"')) return no_key_and_client;
  line.remove_prefix(1);
  std::string_view fields[3];
  fault = split_fields(line, fields);
  if (!fault.empty()) return fault;
  entry.date = fields[2];
  if (entry.date.size() != date_room) return no_key_and_client;
  entry.key = unescaped(fields[0], true);
  entry.client = unescaped(fields[1], false);
  if (!is_key(entry.key)) return "its key is empty or holds white space";
  return {};
}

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
  return days_of(year, resolution == period_seconds[3] ? month : 1, 1) * 86400;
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

namespace {

// The length of the UTF-8 sequence at the start of the text that stands
// for a character from U+00A0 on; 0 when there is none.
std::size_t utf8_length(std::string_view text) {
  std::size_t length = utf8_sequence(text);
  bool c1_control = length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
                    static_cast<unsigned char>(text[1]) < 0xA0;
  return length < 2 || c1_control ? 0 : length;
}

}  // namespace

std::string shown_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c >= 0x80 ? utf8_length(text.substr(i)) : 0;
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      append_hex_escape(out, "\\x", c);
    }
    ++i;
  }
  return out;
}

std::string quoted_utf8(std::string_view text) {
  std::string out = "'";
  for (char c : shown_utf8(text)) {
    if (c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string counts_line(const verdict_counts& c) {
  return counted(c.total(), "request") + ", " + std::to_string(c.granted) + " granted, " +
         std::to_string(c.denied) + " denied";
}

namespace {

void count_request(log_summary& s, const logged_request& q) {
  const log_entry& entry = q.entry;
  s.total.add(entry.granted);
  s.files[q.file].counts.add(entry.granted);
  s.by_key[entry.key].add(entry.granted);
  if (!entry.granted) s.denied_clients.add(entry.client);
  if (!q.when) {
    ++s.undated;
    return;
  }
  s.times.add(*q.when, entry.granted);
  s.dates.add(*q.when, entry.date);
  s.files[q.file].dates.add(*q.when, entry.date);
}

std::string bad_lines_text(std::size_t bad_lines) {
  return bad_lines > 0 ? ", " + counted(bad_lines, "line") + " not in the log's format" : "";
}

std::string span_text(const date_span& d) {
  return d.first ? d.first->text + " to " + d.last->text : "no dates";
}

std::string most_denied_text(const log_summary& s) {
  std::vector<heavy_hitters::counted_text> clients = s.denied_clients.top(most_denied_shown);
  if (clients.empty()) return "";
  std::string out = "most often denied";
  if (!s.denied_clients.exact()) {
    out += " (approximate: " + std::to_string(s.denied_clients.room()) +
           " clients counted at a time; a count is at most the amount shown too high)";
  }
  out += ":\n";
  for (const auto& c : clients) {
    out += "  " + quoted_utf8(c.text) + ": " + std::to_string(c.count);
    if (c.error > 0) out += " (at most " + std::to_string(c.error) + " too high)";
    out += "\n";
  }
  return out;
}

std::string summary_text(const log_summary& s) {
  std::string out = s.title() + ": " + counts_line(s.total) + bad_lines_text(s.bad_lines) + "\n";
  if (s.files.size() > 1) {
    out += "by log:\n";
    for (const log_file_summary& f : s.files) {
      if (!f.facts.readable) continue;
      out += "  " + shown_utf8(f.facts.name) + (f.facts.compressed ? " (gzip)" : "") + ": " +
             counts_line(f.counts) + bad_lines_text(f.facts.bad_lines) + ", " + span_text(f.dates) +
             "\n";
    }
  }
  if (s.dates.first) out += "dates: " + span_text(s.dates) + "\n";
  if (s.undated > 0) out += counted(s.undated, "request") + " without a date\n";
  if (!s.by_key.empty()) out += "by key:\n";
  for (const auto& [key, counts] : s.by_key) {
    out += "  " + quoted_utf8(key) + ": " + counts_line(counts) + "\n";
  }
  return out + most_denied_text(s);
}

std::optional<std::string> iso_of(const std::optional<dated>& d) {
  return d ? date_order(d->text) : std::nullopt;
}

void file_json(json_writer& json, const log_file_summary& f) {
  json.begin_object().key("file").string(f.facts.name);
  json.key("readable").boolean(f.facts.readable);
  json.key("compressed").boolean(f.facts.compressed);
  json.key("requests").number(f.counts.total());
  json.key("granted").number(f.counts.granted);
  json.key("denied").number(f.counts.denied);
  json.key("first_date").optional_string(iso_of(f.dates.first));
  json.key("last_date").optional_string(iso_of(f.dates.last));
  json.key("lines_not_in_format").number(f.facts.bad_lines);
  json.end_object();
}

void keys_json(json_writer& json, const std::map<std::string, verdict_counts>& by_key) {
  json.key("keys").begin_array();
  for (const auto& [key, counts] : by_key) {
    json.begin_object().key("key").string(key);
    json.key("granted").number(counts.granted);
    json.key("denied").number(counts.denied).end_object();
  }
  json.end_array();
}

void most_denied_json(json_writer& json, const heavy_hitters& denied_clients) {
  json.key("most_denied_exact").boolean(denied_clients.exact());
  json.key("most_denied").begin_array();
  for (const auto& c : denied_clients.top(most_denied_shown)) {
    json.begin_object().key("client").string(c.text);
    json.key("denied").number(c.count);
    json.key("at_most_too_high").number(c.error).end_object();
  }
  json.end_array();
}

void summary_json(json_writer& json, const log_summary& s) {
  if (s.files.size() == 1) {
    json.key("file").string(s.files[0].facts.name);
    json.key("readable").boolean(s.files[0].facts.readable);
  } else {
    json.key("files").begin_array();
    for (const log_file_summary& f : s.files) file_json(json, f);
    json.end_array();
  }
  json.key("requests").number(s.total.total());
  json.key("granted").number(s.total.granted);
  json.key("denied").number(s.total.denied);
  json.key("first_date").optional_string(iso_of(s.dates.first));
  json.key("last_date").optional_string(iso_of(s.dates.last));
  json.key("undated").number(s.undated);
  keys_json(json, s.by_key);
  most_denied_json(json, s.denied_clients);
  json.key("lines_not_in_format").number(s.bad_lines);
}

// Writes the page; an error when the file cannot be written.
void write_page(const std::string& path, const std::string& page, report& r) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, page.data(), page.size())) {
    r.error(path, 0, "cannot write the page (" + std::string(std::strerror(errno)) + ")");
  }
  if (fd >= 0) close_fd(fd);
}

}  // namespace

namespace {

// The logs named, or the access log of the home; an error when that home
// is not accepted, so that its requests are logged elsewhere.
std::vector<std::string> logs_to_read(const options& o, report& r) {
  if (!o.operands.empty()) return o.operands;
  if (o.home && !home_is_accepted(*o.home, o.homes_file.c_str())) {
    r.error(o.homes_file, 0,
            "home " + quoted(*o.home) +
                " is not an accepted home: requests that name it are logged in " +
                std::string(access_log_location));
  }
  return {log_of_home(o)};
}

// Reads every log into the summary, and into the patterns' counts when
// they are asked for.
void summarize_logs(const std::vector<std::string>& paths, report& r, log_summary& s,
                    std::optional<pattern_usage>& patterns) {
  s.files.resize(paths.size());
  std::vector<log_file_facts> facts;
  read_logs(
      paths, r,
      [&](const logged_request& q) {
        count_request(s, q);
        if (patterns) patterns->add(q);
      },
      &facts);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    s.files[i].facts = facts[i];
    s.bad_lines += facts[i].bad_lines;
  }
}

std::string log_json(const log_summary& s, const std::optional<pattern_usage>& patterns,
                     const report& r) {
  json_writer json;
  json.begin_object().key("command").string("log");
  summary_json(json, s);
  if (patterns) patterns->json(json);
  write_diagnostics_json(json, r);
  json.end_object();
  return json.finish();
}

}  // namespace

int run_log_command(const options& o, out_stream& out, out_stream& err) {
  report r(o.allowed, o.json ? nullptr : &err);
  std::vector<std::string> paths = logs_to_read(o, r);
  std::optional<pattern_usage> patterns;
  if (o.patterns) patterns.emplace(o, r);
  log_summary s;
  summarize_logs(paths, r, s, patterns);
  if (o.html && s.readable()) write_page(*o.html, log_page(s, patterns ? patterns->html() : ""), r);
  if (o.json) {
    out.put(log_json(s, patterns, r));
  } else if (s.readable()) {
    out.put(summary_text(s) + (patterns ? patterns->text() : ""));
  }
  return r.status();
}

}  // namespace kavrel::check
