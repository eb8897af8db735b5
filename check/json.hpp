// A small writer of indented JSON for the --json output.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::check {

// Writes one JSON value, members and elements each on a line of their own.
// Strings are byte strings: a byte above 0x7F is written as the code point
// of the same number (\u0080 to \u00ff), so every text comes back whole.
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

  // The document, ended by a line feed.
  std::string finish();

 private:
  void begin_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> empty_;  // for each open container: nothing in it yet
  bool after_key_ = false;
};

}  // namespace kavrel::check
