// kavrel-check: the JSON writer of --json.
#include "check/common/json.hpp"

#include <algorithm>

#include "base/invariant.hpp"
#include "check/common/texts.hpp"
#include "check/common/utf8.hpp"

namespace kavrel::check {

namespace {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = utf8_sequence(text);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[0];
    } else if (length == 0) {
      append_hex_escape(out, "\\udc", byte);
      length = 1;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_hex_escape(out, "\\u00", byte);
    } else {
      out.append(text.substr(0, length));
    }
    // At least one byte is taken off each round, so the loop ends.
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
  out += '"';
}

}  // namespace

// After a key nothing is separated here: key() has already written the comma and line break for
// the whole member.
void json_writer::begin_value() {
  // A value stands after the key of a member, in an array, or alone.
  KAVREL_INVARIANT(after_key_ || closers_.empty() || closers_.back() == ']');
  if (after_key_) {
    after_key_ = false;
    return;
  }
  separate();
}

// A value outside every container gets no separator. The second element at depth 2 gets a comma, a
// line feed and four spaces.
void json_writer::separate() {
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

// begin_value() runs before the pushes, so the separator and indent belong to the parent, which is
// thereby marked as not empty.
void json_writer::open(char bracket) {
  begin_value();
  out_ += bracket;
  empty_.push_back(true);
  closers_.push_back(bracket == '{' ? '}' : ']');
}

// The pops come before the indent, which puts the bracket at the parent's depth. An empty
// container stays on one line, as [].
void json_writer::close(char bracket) {
  KAVREL_INVARIANT(!closers_.empty() && closers_.back() == bracket && !after_key_);
  bool was_empty = empty_.back();
  empty_.pop_back();
  closers_.pop_back();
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
  KAVREL_INVARIANT(!closers_.empty() && closers_.back() == '}' && !after_key_);
  separate();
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

json_writer::~json_writer() {
  if (drained_to_ == nullptr || finished_) return;
  // A failure part-way (out of memory) left the document open.
  try {
    // A key left without its value gets null, since close() and key() both require that none is
    // pending.
    if (after_key_) null();
    while (closers_.size() > 1) close(closers_.back());
    if (!closers_.empty()) {
      if (closers_.back() == '}') key("failure").string("kavrel-check stopped part-way");
      close(closers_.back());
    }
    drained_to_->put(finish());
  } catch (...) {
    // Nothing more can be written.
  }
}

// The stacks stay as they are, so commas and indents go on correctly in the next piece. The
// destructor may write to `out` later, so it must outlive an unfinished writer.
void json_writer::drain(out_stream& out) {
  out.put(out_);
  out_.clear();
  drained_to_ = &out;
}

// The text is only returned, even after a drain: the caller writes it out. Setting finished_ keeps
// the destructor from ending the document again.
std::string json_writer::finish() {
  finished_ = true;
  out_ += '\n';
  return std::move(out_);
}

}  // namespace kavrel::check
