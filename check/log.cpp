#include "check/check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/access_log.hpp"
#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

namespace {

// The verdict's end of a line, without its line feed.
std::string_view without_line_feed(std::string_view end) {
  return end.substr(0, end.size() - 1);
}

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

bool has_layout(std::string_view date) {
  constexpr std::string_view layout = "www mmm dd hh:mm:ss yyyy";
  if (date.size() != layout.size()) return false;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if ((layout[i] == ' ' || layout[i] == ':') && date[i] != layout[i]) return false;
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

}  // namespace

std::optional<std::string> date_order(std::string_view date) {
  if (!has_layout(date) || name_index(log_day_names, date.substr(0, 3)) < 0) return std::nullopt;
  int month = name_index(log_month_names, date.substr(4, 3));
  int day = digits_at(date, 8, 2);
  int hour = digits_at(date, 11, 2);
  int minute = digits_at(date, 14, 2);
  int second = digits_at(date, 17, 2);
  int year = digits_at(date, 20, 4);
  if (month < 0 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 60 || year < 0) {
    return std::nullopt;
  }
  std::string order(date.substr(20, 4));
  order += static_cast<char>('A' + month);
  order += date.substr(8, 2);
  order += date.substr(11, 2);
  order += date.substr(14, 2);
  order += date.substr(17, 2);
  return order;
}

std::string_view parse_log_line(std::string_view line, log_entry& entry) {
  std::string_view granted = without_line_feed(log_granted_end);
  std::string_view denied = without_line_feed(log_denied_end);
  entry.granted = line.ends_with(granted);
  if (!entry.granted && !line.ends_with(denied)) {
    return "it does not end with \"Access Granted\" or \"Access Denied\"";
  }
  line.remove_suffix(entry.granted ? granted.size() : denied.size());
  if (line.size() < date_room || !is_log_date(line.substr(line.size() - date_room))) {
    return "it has no date of the form 'Www Mmm dd hh:mm:ss yyyy'";
  }
  entry.date = line.substr(line.size() - date_room);
  line.remove_suffix(date_room);
  if (line.size() < 1 + log_field_separator.size() || !line.starts_with('"') ||
      !line.ends_with(log_field_separator)) {
    return "it has no quoted key and client";
  }
  line = line.substr(1, line.size() - 1 - log_field_separator.size());
  std::size_t seam = line.find(log_field_separator);
  if (seam == std::string_view::npos) return "it has no quoted key and client";
  entry.key = line.substr(0, seam);
  entry.client = line.substr(seam + log_field_separator.size());
  if (!is_key(entry.key)) return "its key is empty or holds white space";
  return {};
}

namespace {

// Lines not in the format that are told one by one; the rest are counted.
constexpr std::size_t told_bad_lines = 10;
constexpr std::size_t most_denied_shown = 10;

struct verdict_counts {
  std::size_t granted = 0;
  std::size_t denied = 0;
};

struct dated {
  std::string order;
  std::string text;
};

struct log_facts {
  std::string file;
  bool readable = false;
  verdict_counts total;
  std::map<std::string, verdict_counts> by_key;
  std::map<std::string, std::size_t> denied_clients;
  std::optional<dated> first, last;
  std::size_t bad_lines = 0;
  report messages;
};

void note_date(log_facts& f, std::string_view date) {
  std::optional<std::string> order = date_order(date);
  if (!order) return;
  if (!f.first || *order < f.first->order) f.first = dated{*order, std::string(date)};
  if (!f.last || *order >= f.last->order) f.last = dated{*order, std::string(date)};
}

void note_bad_line(log_facts& f, std::size_t number, std::string_view reason) {
  if (++f.bad_lines <= told_bad_lines) {
    f.messages.warning(f.file, number, "not a line of the access log: " + std::string(reason));
  }
}

void note_line(log_facts& f, std::size_t number, std::string_view line) {
  log_entry entry;
  std::string_view fault = parse_log_line(line, entry);
  if (!fault.empty()) {
    note_bad_line(f, number, fault);
    return;
  }
  verdict_counts& key = f.by_key[std::string(entry.key)];
  if (entry.granted) {
    ++f.total.granted;
    ++key.granted;
  } else {
    ++f.total.denied;
    ++key.denied;
    ++f.denied_clients[std::string(entry.client)];
  }
  note_date(f, entry.date);
}

// Reads the log line by line; a line longer than any the log can hold is
// not kept whole.
void read_log(in_stream& in, log_facts& f) {
  std::string line;
  bool too_long = false;
  std::size_t number = 1;
  for (int c = in.get(); c >= 0; c = in.get()) {
    if (c != '\n') {
      if (line.size() < log_line_room) {
        line += static_cast<char>(c);
      } else {
        too_long = true;
      }
      continue;
    }
    if (too_long) {
      note_bad_line(f, number, "it is longer than any line of the log");
    } else {
      note_line(f, number, line);
    }
    line.clear();
    too_long = false;
    ++number;
  }
  if (!line.empty() || too_long) note_bad_line(f, number, "it has no line end");
}

log_facts summarize_log(const options& o) {
  log_facts f;
  if (o.operands.empty()) {
    path_text start_up, log;
    build_locations(o.home.value_or(""), start_up, log);
    f.file = buffer_text(log);
  } else {
    f.file = o.operands[0];
  }
  int fd = open_for_reading(f.file.c_str());
  if (fd < 0) {
    f.messages.error(f.file, 0,
                     "cannot open the access log (" + std::string(std::strerror(errno)) + ")");
    return f;
  }
  f.readable = true;
  {
    in_stream in(fd);
    read_log(in, f);
    if (in.failed()) {
      f.messages.error(f.file, 0,
                       "cannot read the access log (" + std::string(std::strerror(errno)) + ")");
    }
  }
  close_fd(fd);
  if (f.bad_lines > told_bad_lines) {
    f.messages.warning(
        f.file, 0,
        "and " + counted(f.bad_lines - told_bad_lines, "more line") + " not in the log's format");
  }
  return f;
}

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
  if (f.first) {
    out += "dates: " + f.first->text + " to " + f.last->text + "\n";
  }
  if (!f.by_key.empty()) out += "by key:\n";
  for (const auto& [key, counts] : f.by_key)
    out += "  " + quoted(key) + ": " + counts_line(counts) + "\n";
  std::vector<std::pair<std::string, std::size_t>> clients = most_denied(f);
  if (!clients.empty()) out += "most often denied:\n";
  for (const auto& [client, count] : clients) {
    out += "  " + quoted(client) + ": " + std::to_string(count) + "\n";
  }
  return out;
}

std::string summary_json(const log_facts& f) {
  json_writer json;
  json.begin_object();
  json.key("command").string("log");
  json.key("file").string(f.file);
  json.key("readable").boolean(f.readable);
  json.key("requests").number(f.total.granted + f.total.denied);
  json.key("granted").number(f.total.granted);
  json.key("denied").number(f.total.denied);
  json.key("first_date").optional_string(f.first ? std::optional(f.first->text) : std::nullopt);
  json.key("last_date").optional_string(f.last ? std::optional(f.last->text) : std::nullopt);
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
  write_diagnostics_json(json, f.messages);
  json.end_object();
  return json.finish();
}

}  // namespace

command_output run_log_command(const options& o) {
  log_facts f = summarize_log(o);
  command_output output;
  output.status = f.messages.status();
  if (o.json) {
    output.out = summary_json(f);
  } else {
    if (f.readable) output.out = summary_text(f);
    output.err = diagnostics_text(f.messages);
  }
  return output;
}

}  // namespace kavrel::check
