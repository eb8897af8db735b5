// kavrel-check: which texts can occur inside another, told by counting
// their grams, and the texts that repeat one another.
#include "check/index/gram_filter.hpp"

#include <algorithm>
#include <array>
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

  // Counts the gram some grams later, once its counter has been fetched:
  // the counters are random reads of a table larger than the caches, and
  // a read from memory takes as long as some tens of grams.
  void add(std::uint64_t hash) {
    std::size_t s = slot(hash);
    __builtin_prefetch(&words_[s / 32]);
    std::size_t& due = pending_[added_++ % pending_.size()];
    if (added_ > pending_.size()) bump(due);
    due = s;
  }
  // Counts the grams added and not yet counted.
  void flush() {
    for (std::size_t k = 0; k < std::min(added_, pending_.size()); ++k) bump(pending_[k]);
    added_ = 0;
  }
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
  std::array<std::size_t, 64> pending_{};
  std::size_t added_ = 0;
};

constexpr std::uint64_t hash_base = 1099511628211ULL;

std::uint64_t gram_hash(std::string_view gram) {
  std::uint64_t h = 0;
  for (char c : gram) h = h * hash_base + static_cast<unsigned char>(c) + 1;
  return h;
}

// Calls `take` with the hash of each run of `size` bytes of the text, in
// order, while it returns true.
template <class Take>
void for_each_gram(std::string_view text, std::size_t size, Take take) {
  if (text.size() < size) return;
  std::uint64_t top = 1;  // hash_base to the power size - 1
  for (std::size_t k = 1; k < size; ++k) top *= hash_base;
  std::uint64_t h = gram_hash(text.substr(0, size));
  if (!take(h)) return;
  for (std::size_t at = size; at < text.size(); ++at) {
    h = (h - (static_cast<unsigned char>(text[at - size]) + 1) * top) * hash_base +
        static_cast<unsigned char>(text[at]) + 1;
    if (!take(h)) return;
  }
}

// Drops each kept text one of whose runs of `size` bytes occurs only once
// among all the texts.
void drop_lone_grams(const std::vector<std::string_view>& texts, std::size_t size,
                     std::vector<bool>& kept) {
  std::size_t grams = 0;
  for (std::string_view t : texts) grams += t.size() >= size ? t.size() - size + 1 : 0;
  pair_counts counts(grams);
  for (std::string_view t : texts) {
    for_each_gram(t, size, [&](std::uint64_t h) {
      counts.add(h);
      return true;
    });
  }
  counts.flush();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (kept[i])
      for_each_gram(texts[i], size, [&](std::uint64_t h) { return kept[i] = counts.twice(h); });
  }
}

// Whether the kept texts long enough for long grams hold a fair share of
// the bytes of all such texts (a 64th): only then can counting the long
// grams, a pass over every byte again, drop enough of them to matter.
bool long_grams_worth_counting(const std::vector<std::string_view>& texts,
                               const std::vector<bool>& kept) {
  std::size_t all = 0, left = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].size() < long_gram_size) continue;
    all += texts[i].size();
    if (kept[i]) left += texts[i].size();
  }
  return left > 0 && left * 64 >= all;
}

}  // namespace

std::vector<bool> may_occur_elsewhere(const std::vector<std::string_view>& texts) {
  std::vector<bool> kept(texts.size(), true);
  drop_lone_grams(texts, gram_size, kept);
  if (long_grams_worth_counting(texts, kept)) drop_lone_grams(texts, long_gram_size, kept);
  return kept;
}

namespace {

// The texts met so far, by hash: each slot holds the high half of a text's
// hash and its index plus one (0 when the slot is free), so that texts are
// compared only where the halves agree.
class text_table {
 public:
  explicit text_table(const std::vector<std::string_view>& texts)
      : texts_(texts), hashes_(texts.size()) {
    std::size_t slots = 16;
    while (slots < 2 * texts.size()) slots *= 2;
    table_.assign(slots, 0);
    mask_ = slots - 1;
    for (std::size_t i = 0; i < texts.size(); ++i) hashes_[i] = gram_hash(texts[i]);
  }

  void prefetch(std::size_t i) const { __builtin_prefetch(&table_[slot_of(i)]); }

  // The lowest index of a text equal to text i among those met, i among
  // them: its own when it is the first.
  std::uint32_t first(std::uint32_t i) {
    std::uint64_t high = hashes_[i] >> 32 << 32;
    std::size_t s = slot_of(i);
    while (table_[s] != 0 && (table_[s] >> 32 << 32 != high || texts_[index_at(s)] != texts_[i])) {
      s = (s + 1) & mask_;
    }
    if (table_[s] == 0) table_[s] = high | (i + 1);
    return index_at(s);
  }

 private:
  std::size_t slot_of(std::size_t i) const {
    return static_cast<std::size_t>(hashes_[i] * 0x9E3779B97F4A7C15ULL >> 20) & mask_;
  }
  std::uint32_t index_at(std::size_t s) const {
    return static_cast<std::uint32_t>((table_[s] & 0xFFFFFFFF) - 1);
  }

  const std::vector<std::string_view>& texts_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint64_t> table_;
  std::size_t mask_;
};

}  // namespace

std::vector<std::uint32_t> first_of_same(const std::vector<std::string_view>& texts) {
  text_table table(texts);
  constexpr std::size_t ahead = 16;  // the slots fetched before they are probed
  std::vector<std::uint32_t> first(texts.size());
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    if (i + ahead < texts.size()) table.prefetch(i + ahead);
    first[i] = texts[i].empty() ? i : table.first(i);
  }
  return first;
}

}  // namespace kavrel::check
