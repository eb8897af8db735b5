// What the targets of kavrel-check share: a strict JSON reader for what
// its writer may write, and the time zone they run in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel_fuzz {

// A JSON value of what kavrel-check's writer may write: objects, arrays,
// strings, integers, true, false and null. The writer's strings are byte
// strings: valid UTF-8 stands as itself, a \u escape of a control
// character gives its byte, and one of U+DC80 to U+DCFF the byte of its
// low half (a byte that is not valid UTF-8).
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

// The value of a hexadecimal digit of either case; -1 for any other byte.
int json_hex(char c);

// The one JSON document that is the whole of `text`; none when it is not
// one, or holds more than the writer writes.
std::optional<json_value> read_json(std::string_view text);

// Sets the time zone to UTC for the whole process, once.
void run_in_utc();

}  // namespace kavrel_fuzz
