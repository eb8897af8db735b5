#include "check/exposure/ipv6_compat.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kavrel::check {

namespace {

constexpr std::uint32_t none = UINT32_MAX;
constexpr std::size_t low_size = 65536;  // 0.0.0.0/16, written in hex

// Whether a box lets `octet` be zero.
bool may_be_zero(const octet_set_pool& pool, const ipv4_box& box, unsigned octet) {
  return octet < box.first || octet > box.last || pool[box.sets[octet - box.first]].has(0);
}

template <typename Each>
void each_value(const octet_set_pool& pool, const ipv4_box& box, unsigned octet, Each each) {
  if (octet < box.first || octet > box.last) {
    for (unsigned v = 0; v < 256; ++v) each(v);
    return;
  }
  for (std::uint8_t v : pool[box.sets[octet - box.first]].members) each(v);
}

bool reaches_low(const octet_set_pool& pool, const ipv4_box& box) {
  return may_be_zero(pool, box, 0) && may_be_zero(pool, box, 1);
}

// For each address of 0.0.0.0/16, the first place of a box that holds it;
// empty when no box reaches there, as for most patterns.
std::vector<std::uint32_t> low_firsts(const octet_set_pool& pool,
                                      const std::vector<ipv4_box>& boxes) {
  std::vector<std::uint32_t> first;
  for (const ipv4_box& box : boxes) {
    if (!reaches_low(pool, box)) continue;
    first.resize(low_size, none);
    each_value(pool, box, 2, [&](unsigned c) {
      each_value(pool, box, 3, [&](unsigned d) {
        std::uint32_t& f = first[c << 8 | d];
        f = std::min(f, box.pattern);
      });
    });
  }
  return first;
}

// The fewest blocks that make up the addresses marked, joined pair by
// pair up to the whole.
std::uint64_t low_blocks(const std::vector<std::uint32_t>& first) {
  std::vector<std::uint8_t> full(low_size);
  for (std::size_t i = 0; i < low_size; ++i) full[i] = first[i] != none ? 1 : 0;
  std::uint64_t blocks = 0;
  for (std::size_t n = low_size; n > 1; n /= 2) {
    for (std::size_t i = 0; i < n / 2; ++i) {
      bool both = full[2 * i] != 0 && full[2 * i + 1] != 0;
      if (!both) blocks += std::uint64_t{full[2 * i]} + full[2 * i + 1];
      full[i] = both ? 1 : 0;
    }
  }
  return blocks + full[0];
}

// The blocks of the union outside 0.0.0.0/16, which come first in
// address order: those inside it are dropped, and one that holds it all
// is split into the blocks of the rest.
void outside_low(ipv4_union& all, std::uint64_t low_count, const std::vector<std::uint32_t>& low,
                 std::size_t listed, compat_exposure& shown) {
  std::uint64_t blocks = all.tally().blocks;
  if (low_count == 0) {
    shown.tally.blocks = blocks;
    if (shown.blocks.empty()) shown.blocks = all.blocks(listed);
    return;
  }
  shown.blocks.clear();
  bool whole = low_count == low_size;
  std::uint64_t inside = whole ? 1 : low_blocks(low);
  std::vector<ipv4_block> first = all.blocks(listed + inside);
  std::vector<ipv4_block> split;
  if (whole)
    for (unsigned bits = 16; bits < 32 - first[0].prefix; ++bits)
      split.push_back({ipv4_address{1} << bits, 32 - bits});
  shown.tally.blocks = blocks - inside + split.size();
  split.insert(split.end(), first.begin() + static_cast<std::ptrdiff_t>(inside), first.end());
  if (split.size() > listed) split.resize(listed);
  shown.blocks = std::move(split);
}

}  // namespace

bool same_boxes(const std::vector<ipv4_box>& a, const std::vector<ipv4_box>& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const ipv4_box& x, const ipv4_box& y) {
        return x.first == y.first && x.last == y.last && x.sets == y.sets && x.pattern == y.pattern;
      });
}

compat_exposure compat_union(const octet_set_pool& pool, const std::vector<ipv4_box>& low_boxes,
                             ipv4_union& all, std::size_t listed,
                             const std::vector<ipv4_block>* listed_all) {
  std::vector<std::uint32_t> low = low_firsts(pool, low_boxes);
  auto low_count = static_cast<std::uint64_t>(
      std::count_if(low.begin(), low.end(), [](std::uint32_t f) { return f != none; }));
  compat_exposure shown;
  if (listed_all != nullptr) shown.blocks = *listed_all;
  shown.tally.count = all.tally().count - low_count;
  outside_low(all, low_count, low, listed, shown);
  for (std::uint32_t place : low)
    if (place != none) shown.low_firsts.push_back(place);
  return shown;
}

}  // namespace kavrel::check
