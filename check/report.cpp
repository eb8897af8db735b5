/*
 * Collects diagnostics and turns them into text or JSON. A report keeps them in the order they
 * were added and derives counts and status from that list on demand. Plain text needs shown or
 * quoted to make foreign bytes printable, while json_writer escapes by itself and so takes raw
 * strings. json_writer appends to one string and leaves the right nesting of keys, values and
 * brackets to its caller.
 */
#include "check/check.hpp"

#include <algorithm>

namespace kavrel::check {

namespace {

// The backslash is itself escaped so that the result stays unambiguous: a newline becomes \x0a,
// while a backslash followed by x0a becomes \\x0a. The apostrophe is escaped only when the text
// stands between quotes, which it would end.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || (quote && c == '\'')) {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte <= 0x7E) {
      out += c;
    } else {
      append_hex_escape(out, "\\x", byte);
    }
  }
}

}  // namespace

void append_hex_escape(std::string& out, std::string_view lead, unsigned char byte) {
  static constexpr char hex[] = "0123456789abcdef";
  out += lead;
  out += hex[byte >> 4];
  out += hex[byte & 0x0F];
}

std::string page_name(error_page page) {
  return '"' + std::string(error_page_heading(page)) + '"';
}

// The width of 15 fits the longest name: two spaces, "NOT OK page" and the colon take 14, leaving
// one space before the value. field must be 0 to 3, as the index is not checked.
std::string field_label(int field) {
  std::string label = "  " + std::string(field_names[field]) + ":";
  label.resize(15, ' ');
  return label;
}

std::string shown(std::string_view text) {
  std::string out;
  append_escaped(out, text, false);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  append_escaped(out, text, true);
  out += '\'';
  return out;
}

std::string counted(std::size_t count, std::string_view thing) {
  std::string out = std::to_string(count);
  out += ' ';
  out += thing;
  if (count != 1) out += 's';
  return out;
}

void report::warning(std::string_view file, std::size_t line, std::string text) {
  items_.push_back({severity::warning, std::string(file), line, std::move(text)});
}

void report::error(std::string_view file, std::size_t line, std::string text) {
  items_.push_back({severity::error, std::string(file), line, std::move(text)});
}

std::size_t report::count(severity level) const {
  return static_cast<std::size_t>(std::count_if(
      items_.begin(), items_.end(), [level](const diagnostic& d) { return d.level == level; }));
}

int report::status() const {
  if (count(severity::error) > 0) return status_errors;
  return count(severity::warning) > 0 ? status_warnings : status_clean;
}

namespace {

std::string_view severity_name(severity level) {
  return level == severity::error ? "error" : "warning";
}

}  // namespace

std::string diagnostics_text(const report& r) {
  std::string out;
  for (const diagnostic& d : r.items()) {
    out += shown(d.file);
    if (d.line > 0) out += ':' + std::to_string(d.line);
    out += ": ";
    out += severity_name(d.level);
    out += ": ";
    // The message goes in unescaped, so its builder must already have passed file contents through
    // quoted or shown.
    out += d.text;
    out += '\n';
  }
  return out;
}

std::string counts_text(const report& r) {
  return counted(r.count(severity::error), "error") + ", " +
         counted(r.count(severity::warning), "warning");
}

void write_diagnostics_json(json_writer& json, const report& r) {
  json.key("messages").begin_array();
  for (const diagnostic& d : r.items()) {
    json.begin_object().key("file").string(d.file);
    json.key("line").optional_number(d.line > 0 ? std::optional(static_cast<long long>(d.line))
                                                : std::nullopt);
    json.key("severity").string(severity_name(d.level)).key("text").string(d.text).end_object();
  }
  json.end_array();
  json.key("errors").number(r.count(severity::error));
  json.key("warnings").number(r.count(severity::warning));
  json.key("status").number(r.status());
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      append_hex_escape(out, "\\u00", byte);
    }
  }
  out += '"';
}

}  // namespace

// Writes what belongs before a key or value. A value after its key stays on the key's line; other
// items get a comma unless they are first, then a new line with two spaces for each open
// container. empty_ holds a flag for each open container, true until something is written in it;
// the outermost value finds no flag and gets nothing before it.
void json_writer::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void json_writer::open(char bracket) {
  begin_value();
  out_ += bracket;
  empty_.push_back(true);
}

// Needs an open container and does not check that the brackets match. The flag is popped first so
// that the bracket is indented one level less than the contents; an empty container stays {} or
// [].
void json_writer::close(char bracket) {
  bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty) {
    out_ += '\n';
    out_.append(2 * empty_.size(), ' ');
  }
  out_ += bracket;
}

json_writer& json_writer::begin_object() {
  open('{');
  return *this;
}

json_writer& json_writer::end_object() {
  close('}');
  return *this;
}

json_writer& json_writer::begin_array() {
  open('[');
  return *this;
}

json_writer& json_writer::end_array() {
  close(']');
  return *this;
}

json_writer& json_writer::key(std::string_view name) {
  begin_value();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

json_writer& json_writer::string(std::string_view text) {
  begin_value();
  append_json_string(out_, text);
  return *this;
}

json_writer& json_writer::number(long long value) {
  begin_value();
  out_ += std::to_string(value);
  return *this;
}

json_writer& json_writer::boolean(bool value) {
  begin_value();
  out_ += value ? "true" : "false";
  return *this;
}

json_writer& json_writer::null() {
  begin_value();
  out_ += "null";
  return *this;
}

json_writer& json_writer::optional_string(const std::optional<std::string>& text) {
  return text ? string(*text) : null();
}

json_writer& json_writer::optional_number(const std::optional<long long>& value) {
  return value ? number(*value) : null();
}

json_writer& json_writer::optional_boolean(const std::optional<bool>& value) {
  return value ? boolean(*value) : null();
}

// Moves the text out, so this must be the last call on a writer. Without std::move the member
// would be copied.
std::string json_writer::finish() {
  out_ += '\n';
  return std::move(out_);
}

}  // namespace kavrel::check
