#include "check/numeric_pattern.hpp"

#include <algorithm>
#include <vector>

#include "access/host_match.hpp"

namespace kavrel::check {

namespace {

constexpr std::size_t address_parts = 4;
// Numbers for the parts of the example that the pattern leaves open.
constexpr std::string_view filler[address_parts] = {"10", "1", "2", "5"};

bool is_octet(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  return std::stoi(std::string(text)) <= 255;
}

std::vector<std::string> split_at_dots(std::string_view pattern) {
  std::vector<std::string> parts(1);
  for (char c : pattern) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The first number made of a digit and then `digits` that is an octet.
std::optional<std::string> with_digit_before(const std::string& digits) {
  for (char d = '1'; d <= '9'; ++d) {
    std::string number = d + digits;
    if (is_octet(number)) return number;
  }
  return std::nullopt;
}

// The first number made of `digits` and then a digit that is an octet.
std::optional<std::string> with_digit_after(const std::string& digits) {
  for (char d = '0'; d <= '9'; ++d) {
    std::string number = digits + d;
    if (is_octet(number)) return number;
  }
  return std::nullopt;
}

}  // namespace

bool is_numeric_pattern(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
         pattern.find_first_of("0123456789") != std::string_view::npos;
}

std::optional<std::string> longer_number_example(std::string_view pattern) {
  if (!is_numeric_pattern(pattern)) return std::nullopt;
  std::vector<std::string> parts = split_at_dots(pattern);
  if (parts.size() > address_parts) return std::nullopt;
  // Each inner part stands for a whole number of the address.
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    if (!is_octet(parts[i])) return std::nullopt;
  }
  std::optional<std::string> first, last;
  if (!parts.front().empty()) first = with_digit_before(parts.front());
  if (!first && !parts.back().empty()) last = with_digit_after(parts.back());
  if (!first && !last) return std::nullopt;
  std::vector<std::string> address(filler, filler + address_parts);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) address[i] = parts[i];
  }
  if (first) address.front() = *first;
  if (last) address[parts.size() - 1] = *last;
  for (const std::string& part : address) {
    if (!is_octet(part)) return std::nullopt;
  }
  std::string example = address[0] + '.' + address[1] + '.' + address[2] + '.' + address[3];
  if (!pattern_matches(example, pattern)) return std::nullopt;
  return example;
}

}  // namespace kavrel::check
