/*
 * Does exact arithmetic on 192-bit unsigned numbers kept as six 32-bit limbs. Sums, differences
 * and products run from the lowest limb up with a 64-bit carry or borrow, which must end at zero.
 * Digits and the logarithm are worked out from the highest limb down; the logarithm passes through
 * a double, so power_of_two_text also asks the limbs themselves.
 */
#include "check/exposure/wide_count.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "base/invariant.hpp"

namespace kavrel::check {

wide_count::wide_count(std::uint64_t value) {
  limbs_[0] = static_cast<std::uint32_t>(value);
  limbs_[1] = static_cast<std::uint32_t>(value >> 32);
}

wide_count wide_count::power_of_two(unsigned bits) {
  KAVREL_INVARIANT(bits < 192);
  wide_count count;
  // For 100 bits this sets bit 4 of limb 3, as 100 = 3 * 32 + 4.
  count.limbs_[bits / 32] = std::uint32_t{1} << (bits % 32);
  return count;
}

wide_count& wide_count::operator+=(const wide_count& other) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    carry += std::uint64_t{limbs_[i]} + other.limbs_[i];
    limbs_[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  KAVREL_INVARIANT(carry == 0);
  return *this;
}

wide_count& wide_count::operator-=(const wide_count& other) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    std::int64_t d = std::int64_t{limbs_[i]} - other.limbs_[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    // Taking 1 from 2^32, the lowest limb gives -1, stored as 2^32 - 1 with a borrow that brings
    // the next limb from 1 to 0.
    limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  KAVREL_INVARIANT(borrow == 0);
  return *this;
}

wide_count wide_count::times(std::uint32_t factor) const {
  wide_count product;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs_.size(); ++i) {
    // Even the largest limb, factor and carry together stay below 2^64.
    carry += std::uint64_t{limbs_[i]} * factor;
    product.limbs_[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  KAVREL_INVARIANT(carry == 0);
  return product;
}

bool wide_count::is_zero() const {
  return std::all_of(limbs_.begin(), limbs_.end(), [](std::uint32_t limb) { return limb == 0; });
}

std::string wide_count::decimal() const {
  // The loop below would leave zero with no digits at all.
  if (is_zero()) return "0";
  std::array<std::uint32_t, 6> rest = limbs_;
  std::string digits;
  while (std::any_of(rest.begin(), rest.end(), [](std::uint32_t limb) { return limb != 0; })) {
    std::uint64_t remainder = 0;
    for (std::size_t i = rest.size(); i-- > 0;) {
      // The remainder is at most 9, so the quotient fits in 32 bits. Each pass divides the whole
      // number by ten and yields its lowest digit, hence the reversal at the end.
      std::uint64_t part = remainder << 32 | rest[i];
      rest[i] = static_cast<std::uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits += static_cast<char>('0' + remainder);
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool wide_count::is_power_of_two() const {
  int ones = 0;
  for (std::uint32_t limb : limbs_) ones += std::popcount(limb);
  return ones == 1;
}

double wide_count::log2() const {
  double value = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) value = value * 4294967296.0 + limbs_[i];
  return value > 0 ? std::log2(value) : 0;
}

std::string power_of_two_text(const wide_count& count) {
  if (count.is_zero()) return "0";
  // Cut, not rounded: a count just short of 2^128 shows 2^127.99.
  double bits = std::floor(count.log2() * 100) / 100;
  // A double rounds 2^128 - 1 up to 2^128, so bits comes out as 128; the limbs show it is no power
  // of two, and the text becomes 2^127.99.
  if (bits == std::floor(bits) && !count.is_power_of_two()) bits -= 0.01;
  char text[32];
  std::snprintf(text, sizeof text, bits == std::floor(bits) ? "2^%.0f" : "2^%.2f", bits);
  return text;
}

}  // namespace kavrel::check
