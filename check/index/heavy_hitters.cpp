// kavrel-check: the texts seen most often, counted in bounded memory.
#include "check/index/heavy_hitters.hpp"

#include <algorithm>
#include <utility>

namespace kavrel::check {

void heavy_hitters::swap_places(std::size_t a, std::size_t b) {
  std::swap(heap_[a], heap_[b]);
  place_[heap_[a].text] = a;
  place_[heap_[b].text] = b;
}

void heavy_hitters::sift_down(std::size_t at) {
  for (;;) {
    std::size_t least = at, left = 2 * at + 1, right = left + 1;
    if (left < heap_.size() && heap_[left].count < heap_[least].count) least = left;
    if (right < heap_.size() && heap_[right].count < heap_[least].count) least = right;
    if (least == at) return;
    swap_places(at, least);
    at = least;
  }
}

void heavy_hitters::add(std::string_view text) {
  if (room_ == 0) return;
  auto found = place_.find(text);
  if (found != place_.end()) {
    ++heap_[found->second].count;
    sift_down(found->second);
    return;
  }
  if (heap_.size() < room_) {
    // A count of 1 is never above a parent's: it goes to the top's side by
    // sifting up.
    heap_.push_back({std::string(text), 1, 0});
    std::size_t at = heap_.size() - 1;
    place_[heap_[at].text] = at;
    while (at > 0 && heap_[(at - 1) / 2].count > heap_[at].count) {
      swap_places(at, (at - 1) / 2);
      at = (at - 1) / 2;
    }
    return;
  }
  replaced_ = true;
  place_.erase(place_.find(heap_[0].text));
  heap_[0].error = heap_[0].count;
  ++heap_[0].count;
  heap_[0].text = std::string(text);
  place_[heap_[0].text] = 0;
  sift_down(0);
}

std::vector<heavy_hitters::counted_text> heavy_hitters::top(std::size_t count) const {
  std::vector<counted_text> all;
  all.reserve(heap_.size());
  for (const slot& s : heap_) all.push_back({s.text, s.count, s.error});
  std::sort(all.begin(), all.end(), [](const counted_text& a, const counted_text& b) {
    return a.count != b.count ? a.count > b.count : a.text < b.text;
  });
  if (all.size() > count) all.resize(count);
  return all;
}

std::vector<heavy_hitters::counted_text> heavy_hitters::standing_out(std::size_t count) const {
  std::vector<counted_text> kept = top(count);
  if (!replaced_ || heap_.empty()) return kept;
  // A text not kept was seen at most as often as the least count kept.
  std::size_t least = heap_.front().count;
  std::erase_if(kept, [&](const counted_text& c) { return c.count - c.error <= least; });
  return kept;
}

}  // namespace kavrel::check
