// The boxes of a users file that begin at the first octet, given one first
// octet at a time: those of the addresses held in its patterns (about six
// for each address pattern) and those of the texts that hold a pattern
// from its first octet on. Only which patterns give boxes to each first
// octet is kept, and the boxes are made again when the octet is walked.
//
// The texts are those of IPv4 clients, or of IPv6 clients that carry an
// IPv4 address after a lead ("::ffff:a.b.c.d"): what a pattern gives is
// told by a `pattern_boxes`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "check/exposure/ipv4_forms.hpp"
#include "check/exposure/ipv4_union.hpp"

namespace kavrel::check {

// The places of patterns under small keys, ascending under each key and
// kept as their differences, seven bits to a byte, so that most take one.
class place_lists {
 public:
  place_lists() = default;
  // `each_key(place, take)` calls take(key) for each key of pattern
  // `place`, each key once; it is called twice for each place.
  template <typename F>
  place_lists(std::uint32_t keys, std::uint32_t places, F each_key);

  template <typename F>
  void each_place(std::uint32_t key, F take) const;

 private:
  template <typename F, typename G>
  static void each_step(std::uint32_t keys, std::uint32_t places, F each_key, G take);
  std::uint32_t code(std::uint32_t step, std::uint32_t at);

  std::vector<std::uint32_t> starts_;  // bytes_[starts_[key]...]: those of `key`
  std::vector<std::uint8_t> bytes_;
};

// What one pattern gives: the addresses held in it, ascending and each
// once, and the boxes of the texts that hold it.
struct pattern_boxes {
  std::function<std::vector<ipv4_address>(std::string_view pattern)> held;
  std::function<void(std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                     std::vector<ipv4_box>& boxes)>
      holding;
};

// Those of the IPv4 clients' texts.
pattern_boxes ipv4_pattern_boxes();

class ipv4_first_octet_boxes {
 public:
  // `patterns` are in their file's order and outlive this, and so does
  // `pool`, which names every set the boxes have before this returns.
  // Appends to `later` the boxes of the texts that hold a pattern from a
  // later octet on, which are the same below every first octet.
  ipv4_first_octet_boxes(const std::vector<std::string_view>& patterns, octet_set_pool& pool,
                         std::vector<ipv4_box>& later, pattern_boxes given = ipv4_pattern_boxes());

  // Appends the boxes that begin at first octet `first` and take it:
  // those of the addresses held in the patterns, each address once with
  // the first pattern that holds it, and then the others.
  void boxes(unsigned first, std::vector<ipv4_box>& out) const;

 private:
  std::uint32_t keep_later(std::vector<ipv4_box>& later);
  void held_boxes(unsigned first, std::vector<ipv4_box>& out) const;

  template <typename F>
  void each_holding_box(std::uint32_t place, std::vector<ipv4_box>& scratch, F take) const;

  const std::vector<std::string_view>& patterns_;
  octet_set_pool& pool_;
  pattern_boxes given_;
  std::array<std::uint16_t, 256> octet_sets_{};  // the set of each value alone
  place_lists held_;                             // by the first octet of an address held
  std::vector<std::uint16_t> first_sets_;        // the sets the boxes of holding texts begin with
  place_lists holding_;                          // by the set such a box begins with
};

// The union of what a file's patterns give, walked one first octet at a
// time, with `added` as ipv4_union takes it.
class ipv4_file_union {
 public:
  ipv4_file_union(const std::vector<std::string_view>& patterns, octet_set_pool& pool,
                  const pattern_boxes& given, std::vector<std::uint64_t>* added);

  ipv4_union& all() { return all_; }
  // Those of the boxes that may let the first two octets both be zero,
  // and a few more: those that begin past the first octet or at its 0.
  std::vector<ipv4_box> low_boxes() const;

 private:
  std::vector<ipv4_box> later_;  // moved to all_
  ipv4_first_octet_boxes first_octet_;
  ipv4_union all_;
};

}  // namespace kavrel::check
