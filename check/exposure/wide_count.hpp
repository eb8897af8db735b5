// Counts of IPv6 addresses, up to 2^128 and beyond: a fixed-width unsigned
// number of 192 bits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kavrel::check {

class wide_count {
 public:
  constexpr wide_count() = default;
  explicit wide_count(std::uint64_t value);
  static wide_count power_of_two(unsigned bits);  // bits below 192

  wide_count& operator+=(const wide_count& other);
  // Never below zero: `other` must be at most this.
  wide_count& operator-=(const wide_count& other);
  wide_count times(std::uint32_t factor) const;
  bool operator==(const wide_count& other) const = default;
  bool is_zero() const;
  bool is_power_of_two() const;

  // In decimal digits.
  std::string decimal() const;
  // The base-2 logarithm; 0 for zero.
  double log2() const;

 private:
  std::array<std::uint32_t, 6> limbs_{};  // least significant first
};

// "2^127.58", or "0" for zero.
std::string power_of_two_text(const wide_count& count);

}  // namespace kavrel::check
