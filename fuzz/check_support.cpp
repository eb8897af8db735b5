/*
 * Parses JSON text by recursive descent into a json_value tree, and sets the process's time zone.
 * read_json() hands the text to a json_reader, whose document() starts value(); that picks list(),
 * string() or number() by the next bytes, and list() comes back to value() for what it holds. All
 * of them eat from the front of one shared view, rest_, so the order of calls is the order of the
 * text. A failure travels up as an empty optional or false, and the parse ends without going back.
 */
#include "check_support.hpp"

#include <cerrno>
#include <cstdlib>

#include "fuzz_support.hpp"

namespace kavrel_fuzz {

int json_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

class json_reader {
 public:
  explicit json_reader(std::string_view text) : rest_(text) {}

  // Space around the value is allowed, but anything else left over makes the whole text fail, so
  // two documents in a row are refused.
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

  // Nothing is consumed on a mismatch, which lets value() try one word after another.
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
      // The two tables run in parallel: n is at index 5 of simple, and index 5 of meant is the
      // line feed.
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
    // At least one digit is needed, and a zero may only stand alone: "-" and "01" fail, while "0"
    // and "-0" both read as 0.
    if (digits == at || (rest_[at] == '0' && digits > at + 1)) return std::nullopt;
    if (digits < rest_.size() &&
        (rest_[digits] == '.' || rest_[digits] == 'e' || rest_[digits] == 'E')) {
      return std::nullopt;  // the writer writes integers only
    }
    std::string text(rest_.substr(0, digits));
    rest_.remove_prefix(digits);
    // strtoll leaves errno alone on success, so an old error must be cleared first. A number out
    // of range, such as 9223372036854775808, is then refused, not clamped.
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0) return std::nullopt;
    return value;
  }

  // The closing byte is accepted right after the opening one or after an element, but not after a
  // comma: in "[1,]" the element parser meets the bracket and fails.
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
    // The limit bounds the recursion, and so the stack, on deeply nested text.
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
      // take() has moved the view past the word, yet the bytes before it still belong to the same
      // text. The second to last is u in "true" and s in "false".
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

}  // namespace

std::optional<json_value> read_json(std::string_view text) {
  return json_reader(text).document();
}

void run_in_utc() {
  // The static makes setenv run at the first call only; later calls just check its stored result.
  static const bool utc = setenv("TZ", "UTC0", 1) == 0;
  require(utc, "the time zone is set");
}

}  // namespace kavrel_fuzz
