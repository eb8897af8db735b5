// kavrel-check: UTF-8 sequences, as the JSON writer and the log's texts
// take them.
#include "check/common/utf8.hpp"

#include <utility>

namespace kavrel::check {

namespace {

// The bytes of the sequence that `lead` begins; 0 when it begins none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The bytes the second byte of a sequence may be after `lead`: narrower
// than 80 to BF where the rest would be an overlong form, a surrogate or
// past U+10FFFF.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};  // overlong
    case 0xED:
      return {0x80, 0x9F};  // surrogates
    case 0xF0:
      return {0x90, 0xBF};  // overlong
    case 0xF4:
      return {0x80, 0x8F};  // past U+10FFFF
    default:
      return {0x80, 0xBF};
  }
}

}  // namespace

std::size_t utf8_sequence(std::string_view text) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (at(0) < 0x80) return 1;
  std::size_t length = sequence_length(at(0));
  if (length == 0 || text.size() < length) return 0;
  auto [low, high] = second_byte_range(at(0));
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace kavrel::check
