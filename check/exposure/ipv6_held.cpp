#include "check/exposure/ipv6_held.hpp"

#include <cstddef>
#include <unordered_set>

namespace kavrel::check {

namespace {

struct address_hash {
  std::uint64_t operator()(const ipv6_address& a) const {
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
    for (std::uint16_t group : a) {
      hash = (hash ^ group) * 0xff51afd7ed558ccdULL;
      hash ^= hash >> 29;
    }
    return hash;
  }
};

// A set that may answer yes for what it was never given, never no for
// what it was: three bits of its table for each member.
class rough_set {
 public:
  explicit rough_set(std::size_t bits) : words_(bits / 64 + 1) {}
  // Whether `hash` seemed a member before; it is one after.
  bool add(std::uint64_t hash) {
    bool had = true;
    for_bits(hash, [&](std::uint64_t& word, std::uint64_t bit) {
      had = had && (word & bit) != 0;
      word |= bit;
    });
    return had;
  }
  bool may_have(std::uint64_t hash) {
    bool has = true;
    for_bits(hash, [&](std::uint64_t& word, std::uint64_t bit) { has = has && (word & bit) != 0; });
    return has;
  }

 private:
  template <typename F>
  void for_bits(std::uint64_t hash, F each) {
    std::uint64_t size = words_.size() * 64, step = (hash >> 32) | 1;
    for (std::uint64_t i = 0, at = hash; i < 3; ++i, at += step) {
      std::uint64_t bit = at % size;
      each(words_[bit / 64], std::uint64_t{1} << (bit % 64));
    }
  }
  std::vector<std::uint64_t> words_;
};

template <typename F>
void each_held(const std::vector<std::string_view>& patterns, ipv6_form form, F take) {
  for (std::uint32_t place = 0; place < patterns.size(); ++place) {
    // An address's text has a colon.
    if (patterns[place].find(':') == std::string_view::npos) continue;
    for (const ipv6_address& a : held_ipv6(patterns[place]))
      if (written_form(a) == form) take(a, place);
  }
}

}  // namespace

// A first pass marks the addresses that may be held in more than one
// pattern; the others are taken at once in the second, and those marked
// are kept to be taken only at their first pattern.
void each_held_once(const std::vector<std::string_view>& patterns, ipv6_form form,
                    const std::function<void(const ipv6_address&, std::uint32_t)>& take) {
  std::size_t bytes = 0;
  for (std::string_view pattern : patterns)
    if (pattern.find(':') != std::string_view::npos) bytes += pattern.size();
  if (bytes == 0) return;
  address_hash hash;
  rough_set seen(8 * bytes), again(8 * bytes);
  each_held(patterns, form, [&](const ipv6_address& a, std::uint32_t) {
    std::uint64_t h = hash(a);
    if (seen.add(h)) again.add(h);
  });
  std::unordered_set<ipv6_address, address_hash> met;
  each_held(patterns, form, [&](const ipv6_address& a, std::uint32_t place) {
    if (!again.may_have(hash(a)) || met.insert(a).second) take(a, place);
  });
}

}  // namespace kavrel::check
