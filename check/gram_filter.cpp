#include "check/gram_filter.hpp"

#include <algorithm>
#include <cstdint>

namespace kavrel::check {

namespace {

// Two-bit counters that stop at 2 ("twice or more"), at least one for each
// gram, so that the table stays small enough to be fast. One hash is
// enough: a text is dropped when any of its grams is seen once, and a text
// that occurs nowhere else rarely has all of its grams shared by chance.
class pair_counts {
 public:
  explicit pair_counts(std::size_t grams) {
    std::size_t slots = 1 << 16;
    while (slots < grams) slots *= 2;
    words_.assign(slots / 32, 0);
    mask_ = slots - 1;
  }

  void add(std::uint64_t hash) { bump(slot(hash)); }
  bool twice(std::uint64_t hash) const { return count(slot(hash)) >= 2; }

 private:
  std::size_t slot(std::uint64_t hash) const {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 24) & mask_;
  }
  unsigned count(std::size_t s) const {
    return static_cast<unsigned>(words_[s / 32] >> (2 * (s % 32))) & 3;
  }
  void bump(std::size_t s) {
    if (count(s) < 2) words_[s / 32] += std::uint64_t{1} << (2 * (s % 32));
  }

  std::vector<std::uint64_t> words_;
  std::size_t mask_;
};

constexpr std::uint64_t hash_base = 1099511628211ULL;

std::uint64_t gram_hash(std::string_view gram) {
  std::uint64_t h = 0;
  for (char c : gram) h = h * hash_base + static_cast<unsigned char>(c) + 1;
  return h;
}

// Calls `take` with the hash of each gram of the text, in order.
template <class Take>
void for_each_gram(std::string_view text, Take take) {
  if (text.size() < gram_size) return;
  std::uint64_t top = 1;  // hash_base to the power gram_size - 1
  for (std::size_t k = 1; k < gram_size; ++k) top *= hash_base;
  std::uint64_t h = gram_hash(text.substr(0, gram_size));
  if (!take(h)) return;
  for (std::size_t at = gram_size; at < text.size(); ++at) {
    h = (h - (static_cast<unsigned char>(text[at - gram_size]) + 1) * top) * hash_base +
        static_cast<unsigned char>(text[at]) + 1;
    if (!take(h)) return;
  }
}

}  // namespace

std::vector<bool> may_occur_elsewhere(const std::vector<std::string_view>& texts) {
  std::size_t grams = 0;
  for (std::string_view t : texts) grams += t.size() >= gram_size ? t.size() - gram_size + 1 : 0;
  pair_counts counts(grams);
  for (std::string_view t : texts) {
    for_each_gram(t, [&](std::uint64_t h) {
      counts.add(h);
      return true;
    });
  }
  std::vector<bool> kept(texts.size(), true);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for_each_gram(texts[i], [&](std::uint64_t h) { return kept[i] = counts.twice(h); });
  }
  return kept;
}

std::vector<std::uint32_t> first_of_same(const std::vector<std::string_view>& texts) {
  std::size_t slots = 16;
  while (slots < 2 * texts.size()) slots *= 2;
  // Each slot holds an index plus one, or 0 when it is free.
  std::vector<std::uint32_t> table(slots, 0);
  std::vector<std::uint32_t> first(texts.size());
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    first[i] = i;
    if (texts[i].empty()) continue;
    std::size_t mask = slots - 1;
    std::size_t s =
        static_cast<std::size_t>(gram_hash(texts[i]) * 0x9E3779B97F4A7C15ULL >> 20) & mask;
    while (table[s] != 0 && texts[table[s] - 1] != texts[i]) s = (s + 1) & mask;
    if (table[s] == 0) table[s] = i + 1;
    first[i] = table[s] - 1;
  }
  return first;
}

}  // namespace kavrel::check
