/*
 * Builds JSON text in one growing string, written in the order of the calls. Each value or key
 * first passes through begin_value, which places the comma, line feed and indent from the state of
 * the innermost open container. Calls must follow the document's order: each key then its value,
 * each begin closed by its matching end, and finish last.
 */
#include "check/json.hpp"

namespace kavrel::check {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  out += '"';
}

}  // namespace

void json_writer::begin_value() {
  // The key's own call has already written the comma and indent, so its value stays on that line.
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
  // Pushed only after begin_value has marked the enclosing container as filled.
  empty_.push_back(true);
}

void json_writer::close(char bracket) {
  bool was_empty = empty_.back();
  // Popped before indenting, so the bracket lines up with its opener's line; an empty container
  // stays {} or [].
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

std::string json_writer::finish() {
  out_ += '\n';
  // Moves the text out instead of copying it, which ends the writer's use.
  return std::move(out_);
}

}  // namespace kavrel::check
