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
  explicit heavy_hitters(std::size_t room) : room_(room) {}

  void add(std::string_view text);

  struct counted_text {
    std::string text;
    std::size_t count = 0;  // at least the true count
    std::size_t error = 0;  // the count is at most this much above the true one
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
  void swap_places(std::size_t a, std::size_t b);

  struct slot {
    std::string text;
    std::size_t count, error;
  };
  std::size_t room_;
  std::vector<slot> heap_;  // a min-heap by count
  // text -> index in heap_
  std::unordered_map<std::string, std::size_t, text_hash, std::equal_to<>> place_;
  bool replaced_ = false;
};

}  // namespace kavrel::check
