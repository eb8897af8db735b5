// kavrel-check's reading of numeric patterns, and its shown() and quoted()
// texts read back.
//
// Input: a text whose tokens are the patterns; its first 512 bytes are
// shown and quoted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/common/texts.hpp"
#include "check/lint/users.hpp"
#include "check_support.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::json_hex;
using kavrel_fuzz::require;
namespace check = kavrel::check;

// Takes "0" and "255" but refuses "", "01" and "256". The limit of three digits, tested before the
// loop, keeps the value at 999 or below, so it can't overflow.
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
  // The text after the last dot has no dot to end it, so it is added here; "1.2.3." thus gets an
  // empty fourth part, which is_octet refuses.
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
  // A pattern may have no example, and then nothing more is asked of it.
  if (!example) return;
  std::vector<std::string_view> parts;
  require(numeric && is_address(*example, parts), "an example is an address");
  require(example->find(pattern) != std::string::npos, "the pattern grants the example");
  // A number of the address around the pattern's first or last number is
  // longer than the pattern's.
  std::size_t first_end = pattern.find('.');
  // A pattern that begins with a dot gets 0 here, and one that ends with a dot gets 0 for its last
  // number.
  std::size_t first = first_end == std::string_view::npos ? pattern.size() : first_end;
  std::size_t last_start = pattern.rfind('.');
  std::size_t last =
      last_start == std::string_view::npos ? pattern.size() : pattern.size() - last_start - 1;
  bool longer = false;
  for (std::size_t at = example->find(pattern); at != std::string::npos;
       at = example->find(pattern, at + 1)) {
    // The tests for 0 keep run_length off a dot at either end of the pattern.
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
    // At the end of the text substr gives an empty view, so a lone last backslash falls through to
    // the check below and fails there.
    if (shown.substr(i + 1, 1) == "\\" || shown.substr(i + 1, 1) == "'") {
      out += shown[++i];
      continue;
    }
    require(i + 3 < shown.size() && shown[i + 1] == 'x' && json_hex(shown[i + 2]) >= 0 &&
                json_hex(shown[i + 3]) >= 0,
            "an escape is \\xNN");
    // The digits "0a" give 0 * 16 + 10, a line feed.
    out += static_cast<char>(json_hex(shown[i + 2]) * 16 + json_hex(shown[i + 3]));
    // Skips three of the escape's four bytes; the loop's own step takes the fourth.
    i += 3;
  }
  return out;
}

void check_patterns_and_shown(std::string_view rest) {
  // Patterns come from the whole input, not just from the part that is shown and quoted.
  for (std::string_view token : kavrel_fuzz::split_tokens(rest)) check_pattern(token);
  std::string text(rest.substr(0, 512));
  require(unshown(check::shown(text)) == text, "a shown text reads back as the text");
  std::string quoted = check::quoted(text);
  // The size is tested first so that a single quote mark can't pass as both the opening and the
  // closing one.
  require(quoted.size() >= 2 && quoted.front() == '\'' && quoted.back() == '\'' &&
              unshown(std::string_view(quoted).substr(1, quoted.size() - 2)) == text,
          "a quoted text is a shown one between single quotes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::run_in_utc();
  check_patterns_and_shown(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
