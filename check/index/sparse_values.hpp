// Values for some of a long run of indices, such as the states of an
// automaton of which few have one: a bit for each index says whether it
// has a value, and the values lie packed, found through the count of the
// bits set before the index. Values are set in rising order of index, and
// can be read while the run grows. Once it is whole, a run in which most
// indices have a value is laid out by index instead, read at once.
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
    KAVREL_INVARIANT(index >= next_ && value != unset && by_index_.empty());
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
    if (!by_index_.empty()) {
      std::uint32_t value = index < by_index_.size() ? by_index_[index] : unset;
      return value == unset ? absent : value;
    }
    std::size_t word = index / 64;
    if (word >= bits_.size()) return absent;
    std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((bits_[word] & bit) == 0) return absent;
    return values_[before_[word] +
                   static_cast<std::size_t>(std::popcount(bits_[word] & (bit - 1)))];
  }

  // Once every value is set: lays the values out by index where at least
  // half of the indices have one, which takes at most twice the room and
  // spares a count of bits at each read; else gives back the room that
  // growing left unused.
  void finish() {
    if (next_ > 0 && values_.size() * 2 >= next_) {
      lay_out_by_index();
      return;
    }
    bits_.shrink_to_fit();
    before_.shrink_to_fit();
    values_.shrink_to_fit();
  }

 private:
  static constexpr std::uint32_t unset = 0xFFFFFFFF;

  void lay_out_by_index() {
    by_index_.assign(next_, unset);
    for (std::size_t word = 0; word < bits_.size(); ++word) {
      std::size_t k = before_[word];
      for (std::uint64_t bits = bits_[word]; bits != 0; bits &= bits - 1) {
        by_index_[word * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = values_[k++];
      }
    }
    std::vector<std::uint64_t>().swap(bits_);
    std::vector<std::uint32_t>().swap(before_);
    std::vector<std::uint32_t>().swap(values_);
  }

  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> before_;  // the values set in the words before each word
  std::vector<std::uint32_t> values_;
  std::size_t next_ = 0;                 // the lowest index that may be set next
  std::vector<std::uint32_t> by_index_;  // once laid out by index: unset where none
};

}  // namespace kavrel::check
