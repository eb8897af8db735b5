// kavrel-check: a suffix array built by induced sorting, and the first
// occurrence of a text in it.
#include "check/index/suffix_array.hpp"

#include <algorithm>
#include <bit>

namespace kavrel::check {

namespace {

// The ranks whose lowest start is kept: the table of runs of blocks takes
// a few percent of the array's room, and a query scans at most two blocks.
constexpr std::size_t block_size = 256;

// The bytes of the text as symbols 1 to 256, and behind them the symbol 0
// that sorts below all.
struct byte_symbols {
  const unsigned char* bytes;
  std::int32_t size;
  std::int32_t operator[](std::int32_t i) const { return i < size ? bytes[i] + 1 : 0; }
};

// Sorts the suffixes of `s` (`n` symbols below `k`, the last one the only
// 0) into `sa` by induced sorting: the suffixes that begin a valley (LMS)
// are sorted first, by a smaller problem of the same kind when their
// substrings repeat, and the order of all the others follows from theirs.
template <class Symbols>
class induced_sorting {
 public:
  induced_sorting(const Symbols& s, std::int32_t* sa, std::int32_t n, std::int32_t k)
      : s_(s), sa_(sa), n_(n), bucket_(static_cast<std::size_t>(k)), smaller_(s_types(s, n)) {}

  void run() {
    place_valleys_unsorted();
    induce();
    std::int32_t valleys = name_valleys();
    sort_valleys(valleys);
    place_valleys_sorted(valleys);
    induce();
  }

 private:
  // smaller[i]: suffix i is smaller than suffix i + 1 (S-type).
  static std::vector<bool> s_types(const Symbols& s, std::int32_t n) {
    std::vector<bool> smaller(static_cast<std::size_t>(n));
    smaller[static_cast<std::size_t>(n - 1)] = true;
    for (std::int32_t i = n - 2; i >= 0; --i) {
      smaller[static_cast<std::size_t>(i)] =
          s[i] < s[i + 1] || (s[i] == s[i + 1] && smaller[static_cast<std::size_t>(i) + 1]);
    }
    return smaller;
  }

  bool is_s(std::int32_t i) const { return smaller_[static_cast<std::size_t>(i)]; }
  bool valley(std::int32_t i) const { return i > 0 && is_s(i) && !is_s(i - 1); }
  std::int32_t& bucket(std::int32_t symbol) { return bucket_[static_cast<std::size_t>(symbol)]; }

  // Each symbol's bucket: its first slot, or one past its last.
  void bucket_bounds(bool ends) {
    std::fill(bucket_.begin(), bucket_.end(), 0);
    for (std::int32_t i = 0; i < n_; ++i) ++bucket(s_[i]);
    std::int32_t sum = 0;
    for (std::int32_t& b : bucket_) {
      std::int32_t count = b;
      sum += count;
      b = ends ? sum : sum - count;
    }
  }

  void place_valleys_unsorted() {
    bucket_bounds(true);
    std::fill(sa_, sa_ + n_, -1);
    for (std::int32_t i = 1; i < n_; ++i) {
      if (valley(i)) sa_[--bucket(s_[i])] = i;
    }
  }

  void induce() {
    bucket_bounds(false);
    for (std::int32_t i = 0; i < n_; ++i) {
      std::int32_t j = sa_[i] - 1;
      if (sa_[i] > 0 && !is_s(j)) sa_[bucket(s_[j])++] = j;
    }
    bucket_bounds(true);
    for (std::int32_t i = n_ - 1; i >= 0; --i) {
      std::int32_t j = sa_[i] - 1;
      if (sa_[i] > 0 && is_s(j)) sa_[--bucket(s_[j])] = j;
    }
  }

  bool same_valley_substring(std::int32_t a, std::int32_t b) const {
    for (std::int32_t d = 0;; ++d) {
      if (s_[a + d] != s_[b + d] || is_s(a + d) != is_s(b + d)) return false;
      if (d > 0 && (valley(a + d) || valley(b + d))) return true;
    }
  }

  // Gathers the valleys, in their sorted order, at the front of sa; the
  // rest becomes free.
  std::int32_t gather_valleys() {
    std::int32_t valleys = 0;
    for (std::int32_t i = 0; i < n_; ++i) {
      if (valley(sa_[i])) sa_[valleys++] = sa_[i];
    }
    std::fill(sa_ + valleys, sa_ + n_, -1);
    return valleys;
  }

  // Names the sorted valleys' substrings by rank, then moves the names, in
  // the order of the text, to the end of sa.
  std::int32_t name_valleys() {
    std::int32_t valleys = gather_valleys();
    std::int32_t name = 0, previous = -1;
    for (std::int32_t i = 0; i < valleys; ++i) {
      std::int32_t at = sa_[i];
      if (previous < 0 || !same_valley_substring(at, previous)) {
        ++name;
        previous = at;
      }
      sa_[valleys + at / 2] = name - 1;
    }
    for (std::int32_t i = n_ - 1, j = n_ - 1; i >= valleys; --i) {
      if (sa_[i] >= 0) sa_[j--] = sa_[i];
    }
    names_ = name;
    return valleys;
  }

  // The order of the valleys: from their names when all differ, else by
  // sorting the string of names.
  void sort_valleys(std::int32_t valleys) {
    const std::int32_t* names = sa_ + n_ - valleys;
    if (names_ < valleys) {
      induced_sorting<const std::int32_t*>(names, sa_, valleys, names_).run();
    } else {
      for (std::int32_t i = 0; i < valleys; ++i) sa_[names[i]] = i;
    }
  }

  void place_valleys_sorted(std::int32_t valleys) {
    std::int32_t* starts = sa_ + n_ - valleys;
    for (std::int32_t i = 1, j = 0; i < n_; ++i) {
      if (valley(i)) starts[j++] = i;
    }
    for (std::int32_t i = 0; i < valleys; ++i) sa_[i] = starts[sa_[i]];
    std::fill(sa_ + valleys, sa_ + n_, -1);
    bucket_bounds(true);
    for (std::int32_t i = valleys - 1; i >= 0; --i) {
      std::int32_t j = sa_[i];
      sa_[i] = -1;
      sa_[--bucket(s_[j])] = j;
    }
  }

  const Symbols& s_;
  std::int32_t* sa_;
  std::int32_t n_;
  std::vector<std::int32_t> bucket_;
  std::vector<bool> smaller_;
  std::int32_t names_ = 0;
};

}  // namespace

suffix_array::suffix_array(std::string_view text) : text_(text) {
  auto n = static_cast<std::int32_t>(text.size());
  // With the closing symbol, which sorts first and is dropped.
  std::vector<std::int32_t> sa(static_cast<std::size_t>(n) + 1);
  byte_symbols symbols{reinterpret_cast<const unsigned char*>(text.data()), n};
  induced_sorting<byte_symbols>(symbols, sa.data(), n + 1, 257).run();
  sa.erase(sa.begin());
  order_ = std::move(sa);
  std::size_t blocks = (order_.size() + block_size - 1) / block_size;
  block_lowest_.emplace_back(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    auto begin = order_.begin() + static_cast<std::ptrdiff_t>(b * block_size);
    auto end =
        order_.begin() + static_cast<std::ptrdiff_t>(std::min(order_.size(), (b + 1) * block_size));
    block_lowest_[0][b] = *std::min_element(begin, end);
  }
  for (std::size_t run = 2; run <= blocks; run *= 2) {
    const std::vector<std::int32_t>& half = block_lowest_.back();
    std::vector<std::int32_t> level(blocks - run + 1);
    for (std::size_t b = 0; b < level.size(); ++b) level[b] = std::min(half[b], half[b + run / 2]);
    block_lowest_.push_back(std::move(level));
  }
}

// Compares the suffix of the rank with the needle over the needle's
// length, from `common` bytes known to agree on; `common` becomes the
// bytes that agree.
int suffix_array::compare_at(std::size_t rank, std::string_view needle, std::size_t& common) const {
  auto start = static_cast<std::size_t>(order_[rank]);
  for (std::size_t j = common; j < needle.size(); ++j) {
    if (start + j >= text_.size()) {
      common = j;
      return -1;
    }
    auto a = static_cast<unsigned char>(text_[start + j]);
    auto b = static_cast<unsigned char>(needle[j]);
    if (a != b) {
      common = j;
      return a < b ? -1 : 1;
    }
  }
  common = needle.size();
  return 0;
}

std::size_t suffix_array::lowest_start(std::size_t from, std::size_t to) const {
  auto scan = [&](std::size_t a, std::size_t b) {
    return *std::min_element(order_.begin() + static_cast<std::ptrdiff_t>(a),
                             order_.begin() + static_cast<std::ptrdiff_t>(b));
  };
  std::size_t first_block = from / block_size, last_block = (to - 1) / block_size;
  if (first_block == last_block) return static_cast<std::size_t>(scan(from, to));
  std::int32_t lowest =
      std::min(scan(from, (first_block + 1) * block_size), scan(last_block * block_size, to));
  std::size_t whole = last_block - first_block - 1;
  if (whole > 0) {
    auto k = static_cast<std::size_t>(std::bit_width(whole) - 1);
    std::size_t run = std::size_t{1} << k;
    const std::vector<std::int32_t>& level = block_lowest_[k];
    lowest = std::min({lowest, level[first_block + 1], level[last_block - run]});
  }
  return static_cast<std::size_t>(lowest);
}

// The first rank from `low` whose suffix sorts above the needle over the
// needle's length, or (`past_equal`) above or equal to it. The bytes that
// agree with the suffixes on either side of the range searched agree with
// every suffix between them.
std::size_t suffix_array::bound(std::string_view needle, std::size_t low, bool past_equal) const {
  std::size_t high = order_.size(), common_low = 0, common_high = 0;
  while (low < high) {
    std::size_t mid = low + (high - low) / 2, common = std::min(common_low, common_high);
    int order = compare_at(mid, needle, common);
    if (order < 0 || (past_equal && order == 0)) {
      low = mid + 1;
      common_low = common;
    } else {
      high = mid;
      common_high = common;
    }
  }
  return low;
}

std::optional<std::size_t> suffix_array::first_occurrence(std::string_view needle) const {
  if (needle.empty() || order_.empty()) return std::nullopt;
  // The ranks whose suffix begins with the needle: [first, end).
  std::size_t first = bound(needle, 0, false);
  std::size_t end = bound(needle, first, true);
  if (first == end) return std::nullopt;
  return lowest_start(first, end);
}

}  // namespace kavrel::check
