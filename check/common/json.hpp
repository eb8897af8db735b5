// kavrel-check: the JSON writer of --json.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"

namespace kavrel::check {

// Writes one JSON value, members and elements each on a line of their own.
// Text that is valid UTF-8 is written as itself; every other byte is
// written as the lone surrogate U+DC80 to U+DCFF of the same low byte
// ("\udce9" for 0xE9), so every text reads back whole and without doubt.
// Each end closes the value its begin opened, a key names a member of an
// open object and a member's value follows its key: a call out of that
// order breaks an invariant.
class json_writer {
 public:
  json_writer& begin_object();
  json_writer& end_object();
  json_writer& begin_array();
  json_writer& end_array();
  // The name of the next member of the open object.
  json_writer& key(std::string_view name);

  json_writer& string(std::string_view text);
  json_writer& number(long long value);
  template <std::integral Integer>
  json_writer& number(Integer value) {
    return number(static_cast<long long>(value));
  }
  json_writer& boolean(bool value);
  json_writer& null();
  json_writer& optional_string(const std::optional<std::string>& text);
  json_writer& optional_number(const std::optional<long long>& value);
  json_writer& optional_boolean(const std::optional<bool>& value);

  // Moves what is written so far to `out`, so that a long document never
  // piles up.
  void drain(out_stream& out);
  // The document (what is not drained yet), ended by a line feed.
  std::string finish();

  json_writer() = default;
  json_writer(const json_writer&) = delete;
  json_writer& operator=(const json_writer&) = delete;
  // A document drained in part and never finished (a failure part-way, out
  // of memory) is ended validly here: every open value closed, and
  // "failure" the last member of the outermost object, so that what is
  // written is never cut.
  ~json_writer();

 private:
  // Where a value begins: after its key, or after a comma and a line
  // break in an array.
  void begin_value();
  // The comma and the line break before the next element or member.
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> empty_;    // for each open container: nothing in it yet
  std::vector<char> closers_;  // for each open container: its closing bracket
  out_stream* drained_to_ = nullptr;
  bool finished_ = false;
  bool after_key_ = false;
};

}  // namespace kavrel::check
