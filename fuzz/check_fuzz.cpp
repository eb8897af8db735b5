// kavrel-check's readers and writers: log lines, log dates, numeric
// patterns, shown texts and the JSON writer, each read back.
//
// Input: a byte choosing the part, then its data.
// - 0: an access log. The log command reads it as text and as JSON; the
//   JSON is read back by a strict parser and its counts are held against
//   the lines; every line that parse_log_line takes apart is its fields put
//   together again.
// - 1: a log line written by the request program from a key and a client
//   (texts of up to 80 and 300 bytes) and parse_log_line on it.
// - 2: dates: pairs of points in time (8 bytes each) through the program's
//   date form, and 24-byte texts, ordered by date_order as by the calendar.
// - 3: patterns: the tokens of the rest as numeric patterns, and shown()
//   and quoted() read back.
// - 4: a JSON document built from the rest, written by json_writer and
//   read back whole.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "check/check.hpp"
#include "form/form_reader.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::require;
namespace check = kavrel::check;

// ---------------------------------------------------------------------------
// A strict JSON reader for what the writer may write: objects, arrays,
// strings, integers, true, false and null. The writer's strings are byte
// strings: valid UTF-8 stands as itself, a \u escape of a control
// character gives its byte, and one of U+DC80 to U+DCFF the byte of its low
// half (a byte that is not valid UTF-8).
struct json_value {
  enum class kind { object, array, string, number, boolean, null } type = kind::null;
  std::string text;
  long long number = 0;
  bool flag = false;
  std::vector<std::pair<std::string, json_value>> members;
  std::vector<json_value> elements;
  bool operator==(const json_value&) const = default;

  const json_value* member(std::string_view name) const {
    for (const auto& [key, value] : members) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

int json_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class json_reader {
 public:
  explicit json_reader(std::string_view text) : rest_(text) {}

  std::optional<json_value> document() {
    std::optional<json_value> v = value(0);
    skip_space();
    if (!rest_.empty()) return std::nullopt;
    return v;
  }

 private:
  void skip_space() {
    while (!rest_.empty() &&
           (rest_[0] == ' ' || rest_[0] == '\t' || rest_[0] == '\n' || rest_[0] == '\r')) {
      rest_.remove_prefix(1);
    }
  }

  bool take(std::string_view word) {
    if (!rest_.starts_with(word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }

  std::optional<std::string> string() {
    if (!take("\"")) return std::nullopt;
    std::string out;
    while (!rest_.empty()) {
      auto c = static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;  // a raw control byte
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (rest_.empty()) return std::nullopt;
      char e = rest_.front();
      rest_.remove_prefix(1);
      static constexpr std::string_view simple = "\"\\/bfnrt";
      static constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
      if (std::size_t at = simple.find(e); at != std::string_view::npos) {
        out += meant[at];
        continue;
      }
      if (e != 'u' || rest_.size() < 4) return std::nullopt;
      int code = 0;
      for (int i = 0; i < 4; ++i) {
        int digit = json_hex(rest_[static_cast<std::size_t>(i)]);
        if (digit < 0) return std::nullopt;
        code = code * 16 + digit;
      }
      rest_.remove_prefix(4);
      if (code >= 0xDC80 && code <= 0xDCFF) {
        out += static_cast<char>(code & 0xFF);
      } else if (code < 0x20 || code == 0x7F || code == '"' || code == '\\') {
        out += static_cast<char>(code);
      } else {
        return std::nullopt;  // never a byte of the writer's
      }
    }
    return std::nullopt;
  }

  std::optional<long long> number() {
    std::size_t at = rest_.starts_with('-') ? 1 : 0;
    std::size_t digits = at;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') ++digits;
    if (digits == at || (rest_[at] == '0' && digits > at + 1)) return std::nullopt;
    if (digits < rest_.size() &&
        (rest_[digits] == '.' || rest_[digits] == 'e' || rest_[digits] == 'E')) {
      return std::nullopt;  // the writer writes integers only
    }
    std::string text(rest_.substr(0, digits));
    rest_.remove_prefix(digits);
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0) return std::nullopt;
    return value;
  }

  template <typename Element>
  bool list(char close, int depth, Element element) {
    skip_space();
    if (take(std::string_view(&close, 1))) return true;
    for (;;) {
      if (!element(depth)) return false;
      skip_space();
      if (take(std::string_view(&close, 1))) return true;
      if (!take(",")) return false;
      skip_space();
    }
  }

  std::optional<json_value> value(int depth) {
    if (depth > 64) return std::nullopt;
    skip_space();
    json_value v;
    if (take("{")) {
      v.type = json_value::kind::object;
      bool whole = list('}', depth, [&](int d) {
        std::optional<std::string> name = string();
        skip_space();
        if (!name || !take(":")) return false;
        std::optional<json_value> member = value(d + 1);
        if (member) v.members.emplace_back(*name, *member);
        return member.has_value();
      });
      return whole ? std::optional(v) : std::nullopt;
    }
    if (take("[")) {
      v.type = json_value::kind::array;
      bool whole = list(']', depth, [&](int d) {
        std::optional<json_value> element = value(d + 1);
        if (element) v.elements.push_back(*element);
        return element.has_value();
      });
      return whole ? std::optional(v) : std::nullopt;
    }
    if (rest_.starts_with('"')) {
      std::optional<std::string> s = string();
      if (!s) return std::nullopt;
      v.type = json_value::kind::string;
      v.text = *s;
      return v;
    }
    if (take("true") || take("false")) {
      v.type = json_value::kind::boolean;
      v.flag = rest_.data()[-2] == 'u';  // "true", not "false"
      return v;
    }
    if (take("null")) return v;
    std::optional<long long> n = number();
    if (!n) return std::nullopt;
    v.type = json_value::kind::number;
    v.number = *n;
    return v;
  }

  std::string_view rest_;
};

std::optional<json_value> read_json(std::string_view text) {
  return json_reader(text).document();
}

// ---------------------------------------------------------------------------
// Part 0: the log command on a log.

std::vector<std::string_view> lines_of(std::string_view log, std::string_view& unended) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = log.find('\n')) != std::string_view::npos;) {
    lines.push_back(log.substr(0, end));
    log.remove_prefix(end + 1);
  }
  unended = log;
  return lines;
}

long long number_member(const json_value& doc, std::string_view name) {
  const json_value* v = doc.member(name);
  require(v != nullptr && v->type == json_value::kind::number, "the summary holds its counts");
  return v->number;
}

// A field as the request program writes it: the control bytes 0x01 to
// 0x1F and 0x7F as "\xNN".
std::string escaped_field(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte >= 0x01 && byte < 0x20) || byte == 0x7F) {
      check::append_hex_escape(escaped, "\\x", byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void check_log_line_fields(std::string_view line) {
  check::log_entry entry;
  if (!check::parse_log_line(line, entry).empty()) return;
  std::string whole = "\"" + escaped_field(entry.key) + "\", \"" + escaped_field(entry.client) +
                      "\", \"" + std::string(entry.date) +
                      (entry.granted ? "\", \"Access Granted\"" : "\", \"Access Denied\"");
  check::log_entry again;
  require(check::parse_log_line(whole, again).empty() && again.key == entry.key &&
              again.client == entry.client && again.date == entry.date &&
              again.granted == entry.granted,
          "a line taken apart and put together again reads the same");
  require(!entry.key.empty() && entry.key.find_first_of(" \t\n\v\f\r") == std::string_view::npos,
          "a key of the log holds no white space");
  require(entry.key.find("\", \"") == std::string::npos &&
              entry.client.find("\", \"") == std::string::npos,
          "no field of a line in the format holds the separator");
}

struct command_output {
  std::string out;
  std::string err;
  int status;
};

// The log command, its standard output and error caught in files.
command_output run_log_command(const check::options& o) {
  kavrel_fuzz::memory_file out_file;
  kavrel_fuzz::memory_file err_file;
  auto out = std::make_unique<kavrel::out_stream>(out_file.fd());
  auto err = std::make_unique<kavrel::out_stream>(err_file.fd());
  int status = check::run_log_command(o, *out, *err);
  out->flush();
  err->flush();
  return {out_file.contents(), err_file.contents(), status};
}

void check_log(std::string_view log) {
  kavrel_fuzz::memory_file file(log);
  check::options o;
  o.what = check::command::log;
  o.operands = {file.path()};
  command_output text = run_log_command(o);
  o.json = true;
  command_output json = run_log_command(o);
  require(json.status == text.status, "text and JSON end alike");
  std::optional<json_value> doc = read_json(json.out);
  require(doc.has_value() && json.out.ends_with("}\n"), "the JSON summary is one JSON document");

  std::string_view unended;
  std::vector<std::string_view> lines = lines_of(log, unended);
  long long granted = 0;
  long long denied = 0;
  long long others = unended.empty() ? 0 : 1;
  for (std::string_view line : lines) {
    check_log_line_fields(line);
    check::log_entry entry;
    bool in_format =
        line.size() <= check::longest_log_line && check::parse_log_line(line, entry).empty();
    (in_format ? (entry.granted ? granted : denied) : others) += 1;
  }
  require(number_member(*doc, "granted") == granted && number_member(*doc, "denied") == denied &&
              number_member(*doc, "requests") == granted + denied &&
              number_member(*doc, "lines_not_in_format") == others,
          "the summary counts the log's lines");
  require(json.status == (others > 0 ? check::status_warnings : check::status_clean),
          "the status tells whether every line is in the format");
}

// ---------------------------------------------------------------------------
// Part 1: a line of the request program, read back.

void check_written_line(kavrel_fuzz::input_reader& input) {
  std::string key(input.text(80));
  std::string client(input.text(300));
  bool granted = input.byte() & 1;
  // A key as a rule holds it: a token of the start-up file that fits.
  key = key.substr(0, key.find('\0'));
  for (char& c : key) {
    if (kavrel::is_token_separator(static_cast<unsigned char>(c))) c = '_';
  }
  if (key.empty() || key.size() > kavrel::key_room) key = "k";
  client = client.substr(0, client.find('\0'));

  kavrel_fuzz::memory_file log;
  kavrel::form_key.assign(key);
  kavrel::remote_identity.assign(client);
  kavrel::log_path.assign(log.path());
  std::time_t before = std::time(nullptr);
  kavrel::write_access_log(granted ? kavrel::access_decision::granted
                                   : kavrel::access_decision::denied);
  std::time_t after = std::time(nullptr);
  std::string line = log.contents();
  require(line.ends_with('\n'), "a line of the log ends with a line feed");
  line.pop_back();
  require(std::none_of(line.begin(), line.end(),
                       [](char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }),
          "no control byte stands raw in a line: it is always one request");

  check::log_entry entry;
  // The client as the line shows it (an over-long one cut, with its mark),
  // and whether a separator starts in it, one that ends in the seam behind
  // it included: the line then cannot be taken apart.
  std::string shown_client = check::buffer_text(kavrel::remote_identity);
  std::string separator(kavrel::log_field_separator);
  bool torn = (shown_client + separator).find(separator) < shown_client.size();
  // A key or client that holds "\\x" and two hex digits itself reads back
  // as the byte they name, which may be white space in the key: the form
  // cannot tell them from escapes. No host name or address holds a
  // backslash; a key may.
  bool escape_like =
      client.find("\\x") != std::string::npos || key.find("\\x") != std::string::npos;
  bool read = check::parse_log_line(line, entry).empty();
  require(read != torn || escape_like,
          "every line the program writes is read, unless the client holds the separator");
  if (!read) return;
  require(entry.granted == granted &&
              (escape_like || (entry.key == key && entry.client == shown_client)),
          "the line read gives back the key, the client and the verdict");
  require(entry.date == kavrel::format_log_date(before).view() ||
              entry.date == kavrel::format_log_date(after).view(),
          "the line read gives back its date");
}

// ---------------------------------------------------------------------------
// Part 2: dates.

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
  std::optional<std::string> order_a = check::date_order(a.view());
  std::optional<std::string> order_b = check::date_order(b.view());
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
    std::optional<std::string> order = check::date_order(text);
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

// ---------------------------------------------------------------------------
// Part 3: numeric patterns and shown texts.

bool is_octet(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

bool is_address(std::string_view text, std::vector<std::string_view>& parts) {
  parts.clear();
  for (std::size_t dot; (dot = text.find('.')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  parts.push_back(text);
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    if (!is_octet(part)) return false;
  }
  return true;
}

// The digit run of `text` that holds position `at`.
std::size_t run_length(std::string_view text, std::size_t at) {
  std::size_t begin = at;
  std::size_t end = at;
  while (begin > 0 && text[begin - 1] != '.') --begin;
  while (end < text.size() && text[end] != '.') ++end;
  return end - begin;
}

void check_pattern(std::string_view pattern) {
  bool numeric = pattern.find_first_not_of("0123456789.") == std::string_view::npos &&
                 pattern.find_first_of("0123456789") != std::string_view::npos;
  require(check::is_numeric_pattern(pattern) == numeric,
          "a numeric pattern is digits and dots with a digit");
  std::optional<std::string> example = check::longer_number_example(pattern);
  if (!example) return;
  std::vector<std::string_view> parts;
  require(numeric && is_address(*example, parts), "an example is an address");
  require(example->find(pattern) != std::string::npos, "the pattern grants the example");
  // A number of the address around the pattern's first or last number is
  // longer than the pattern's.
  std::size_t first_end = pattern.find('.');
  std::size_t first = first_end == std::string_view::npos ? pattern.size() : first_end;
  std::size_t last_start = pattern.rfind('.');
  std::size_t last =
      last_start == std::string_view::npos ? pattern.size() : pattern.size() - last_start - 1;
  bool longer = false;
  for (std::size_t at = example->find(pattern); at != std::string::npos;
       at = example->find(pattern, at + 1)) {
    longer = longer || (first > 0 && run_length(*example, at) > first) ||
             (last > 0 && run_length(*example, at + pattern.size() - 1) > last);
  }
  require(longer, "the example's number is longer than the pattern's");
}

std::string unshown(std::string_view shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    auto c = static_cast<unsigned char>(shown[i]);
    require(c >= 0x20 && c < 0x7F, "a shown text is printable");
    if (c != '\\') {
      out += shown[i];
      continue;
    }
    if (shown.substr(i + 1, 1) == "\\" || shown.substr(i + 1, 1) == "'") {
      out += shown[++i];
      continue;
    }
    require(i + 3 < shown.size() && shown[i + 1] == 'x' && json_hex(shown[i + 2]) >= 0 &&
                json_hex(shown[i + 3]) >= 0,
            "an escape is \\xNN");
    out += static_cast<char>(json_hex(shown[i + 2]) * 16 + json_hex(shown[i + 3]));
    i += 3;
  }
  return out;
}

void check_patterns_and_shown(std::string_view rest) {
  for (std::string_view token : kavrel_fuzz::split_tokens(rest)) check_pattern(token);
  std::string text(rest.substr(0, 512));
  require(unshown(check::shown(text)) == text, "a shown text reads back as the text");
  std::string quoted = check::quoted(text);
  require(quoted.size() >= 2 && quoted.front() == '\'' && quoted.back() == '\'' &&
              unshown(std::string_view(quoted).substr(1, quoted.size() - 2)) == text,
          "a quoted text is a shown one between single quotes");
}

// ---------------------------------------------------------------------------
// Part 4: the JSON writer.

json_value make_value(kavrel_fuzz::input_reader& input, int depth) {
  json_value v;
  std::uint8_t choice = input.byte();
  int kind = depth >= 6 ? 2 + choice % 4 : choice % 6;
  switch (kind) {
    case 0:
    case 1: {
      v.type = kind == 0 ? json_value::kind::object : json_value::kind::array;
      for (int n = (choice >> 3) % 6; n > 0; --n) {
        if (kind == 0) {
          std::string name(input.text(20));
          v.members.emplace_back(name, make_value(input, depth + 1));
        } else {
          v.elements.push_back(make_value(input, depth + 1));
        }
      }
      return v;
    }
    case 2:
      v.type = json_value::kind::string;
      v.text = input.text(40);
      return v;
    case 3: {
      v.type = json_value::kind::number;
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | input.byte();
      v.number = static_cast<long long>(bits);
      return v;
    }
    case 4:
      v.type = json_value::kind::boolean;
      v.flag = choice & 0x80;
      return v;
    default:
      return v;
  }
}

void write_value(check::json_writer& json, const json_value& v) {
  switch (v.type) {
    case json_value::kind::object:
      json.begin_object();
      for (const auto& [name, member] : v.members) {
        json.key(name);
        write_value(json, member);
      }
      json.end_object();
      return;
    case json_value::kind::array:
      json.begin_array();
      for (const json_value& element : v.elements) write_value(json, element);
      json.end_array();
      return;
    case json_value::kind::string:
      json.string(v.text);
      return;
    case json_value::kind::number:
      json.number(v.number);
      return;
    case json_value::kind::boolean:
      json.boolean(v.flag);
      return;
    case json_value::kind::null:
      json.null();
      return;
  }
}

void check_json(kavrel_fuzz::input_reader& input) {
  json_value tree = make_value(input, 0);
  check::json_writer json;
  write_value(json, tree);
  std::string text = json.finish();
  require(text.ends_with('\n'), "a JSON document ends with a line feed");
  std::optional<json_value> back = read_json(text);
  require(back.has_value(), "the writer writes JSON");
  require(*back == tree, "the JSON read back is the document written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool utc = setenv("TZ", "UTC0", 1) == 0;
  require(utc, "the time zone is set");
  kavrel_fuzz::input_reader input(data, size);
  switch (input.byte() % 5) {
    case 0:
      check_log(input.rest());
      break;
    case 1:
      check_written_line(input);
      break;
    case 2:
      check_dates(input);
      break;
    case 3:
      check_patterns_and_shown(input.rest());
      break;
    default:
      check_json(input);
  }
  return 0;
}
