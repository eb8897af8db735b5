// A suffix array over a text, built in linear time (induced sorting), and
// the first place at which a short text occurs in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavrel::check {

class suffix_array {
 public:
  // The text must outlive the array, and be shorter than 2^31 bytes.
  explicit suffix_array(std::string_view text);

  // The lowest position at which `needle` occurs in the text; none when
  // it does not, or when it is empty.
  std::optional<std::size_t> first_occurrence(std::string_view needle) const;

  // The start of each suffix, the suffixes in sorted order.
  const std::vector<std::int32_t>& order() const { return order_; }

 private:
  int compare_at(std::size_t rank, std::string_view needle, std::size_t& common) const;
  std::size_t bound(std::string_view needle, std::size_t low, bool past_equal) const;
  std::size_t lowest_start(std::size_t from, std::size_t to) const;

  std::string_view text_;
  std::vector<std::int32_t> order_;
  // The lowest start in each block of block_size ranks, and in runs of
  // 2^k blocks (sparse table): the lowest start of any run of ranks.
  std::vector<std::vector<std::int32_t>> block_lowest_;
};

}  // namespace kavrel::check
