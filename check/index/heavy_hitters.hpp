// kavrel-check: the texts seen most often in a stream, counted in bounded
// memory (the Space-Saving counting of Metwally, Agrawal and El Abbadi).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/common/text_hash.hpp"

namespace kavrel::check {

// Keeps at most `room` texts with a count each. A text not kept takes the
// place of the one with the least count and starts from that count, which
// becomes its error: a kept count is never below the true one and at most
// its error above it, and every text seen more than (total / room) times is
// kept. While no more than `room` distinct texts have come, every count is
// exact.
class heavy_hitters {
 public:
  explicit heavy_hitters(std::size_t room);
  // The texts are looked up through views of the slots: a copy would view
  // the slots of the original.
  heavy_hitters(const heavy_hitters&) = delete;
  heavy_hitters& operator=(const heavy_hitters&) = delete;
  heavy_hitters(heavy_hitters&&) = default;
  heavy_hitters& operator=(heavy_hitters&&) = default;
  ~heavy_hitters() = default;

  // Counts the text once, and among its marked ones when `marked` (a key's
  // granted requests, say).
  void add(std::string_view text, bool marked = false);

  struct counted_text {
    std::string text;
    std::size_t count = 0;  // at least the true count
    std::size_t error = 0;  // the count is at most this much above the true one
    // Those of (count - error), the ones counted since the text was kept,
    // that came marked: the true number of marked ones is from this to
    // this plus the error.
    std::size_t marked = 0;
  };
  // The `count` texts counted most, the most first (texts in byte order
  // among equal counts).
  std::vector<counted_text> top(std::size_t count) const;
  // Those of top(count) that surely stand out: seen more often, even less
  // their error, than any text not kept can have been. All of them while
  // the counts are exact.
  std::vector<counted_text> standing_out(std::size_t count) const;

  // Whether every count is exact: no text was ever put out of its place.
  bool exact() const { return !replaced_; }
  std::size_t room() const { return room_; }

 private:
  void sift_down(std::size_t at);
  void sift_up(std::size_t at);
  void swap_places(std::size_t a, std::size_t b);
  std::size_t count_at(std::size_t at) const { return slots_[heap_[at]].count; }

  struct slot {
    std::string text;
    std::size_t count, error, marked;
    std::size_t at;  // its place in heap_
  };
  std::size_t room_;
  std::vector<slot> slots_;        // room_ reserved: a slot never moves
  std::vector<std::size_t> heap_;  // indexes into slots_, a min-heap by count
  // a slot's text -> its index in slots_
  std::unordered_map<std::string_view, std::size_t, text_hash, std::equal_to<>> place_;
  bool replaced_ = false;
};

}  // namespace kavrel::check
