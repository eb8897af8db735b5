// Values for some of a long run of indices, such as the states of an
// automaton of which few have one: a bit for each index says whether it
// has a value, and the values lie packed, found through the count of the
// bits set before the index. Values are set in rising order of index, and
// can be read while the run grows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/invariant.hpp"

namespace kavrel::check {

class sparse_values {
 public:
  // Gives `index`, which lies above every index given a value before, the
  // value.
  void set(std::size_t index, std::uint32_t value) {
    KAVREL_INVARIANT(index >= next_);
    next_ = index + 1;
    std::size_t word = index / 64;
    while (bits_.size() <= word) {
      before_.push_back(static_cast<std::uint32_t>(values_.size()));
      bits_.push_back(0);
    }
    bits_[word] |= std::uint64_t{1} << (index % 64);
    values_.push_back(value);
  }

  // The value of `index`, or `absent` when it has none.
  std::uint32_t get(std::size_t index, std::uint32_t absent) const {
    std::size_t word = index / 64;
    if (word >= bits_.size()) return absent;
    std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((bits_[word] & bit) == 0) return absent;
    return values_[before_[word] +
                   static_cast<std::size_t>(std::popcount(bits_[word] & (bit - 1)))];
  }

  // Where the value of `index` lies, or null when it has none.
  const std::uint32_t* find(std::size_t index) const {
    std::size_t word = index / 64;
    if (word >= bits_.size()) return nullptr;
    std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((bits_[word] & bit) == 0) return nullptr;
    return &values_[before_[word] +
                    static_cast<std::size_t>(std::popcount(bits_[word] & (bit - 1)))];
  }

  // Gives back the room that growing left unused.
  void shrink() {
    bits_.shrink_to_fit();
    before_.shrink_to_fit();
    values_.shrink_to_fit();
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> before_;  // the values set in the words before each word
  std::vector<std::uint32_t> values_;
  std::size_t next_ = 0;  // the lowest index that may be set next
};

}  // namespace kavrel::check
