// kavrel-check: the texts seen most often, counted in bounded memory.
#include "check/index/heavy_hitters.hpp"

#include <algorithm>
#include <utility>

namespace kavrel::check {

heavy_hitters::heavy_hitters(std::size_t room) : room_(room) {
  slots_.reserve(room_);
  heap_.reserve(room_);
}

void heavy_hitters::swap_places(std::size_t a, std::size_t b) {
  std::swap(heap_[a], heap_[b]);
  slots_[heap_[a]].at = a;
  slots_[heap_[b]].at = b;
}

void heavy_hitters::sift_down(std::size_t at) {
  for (;;) {
    std::size_t least = at, left = 2 * at + 1, right = left + 1;
    if (left < heap_.size() && count_at(left) < count_at(least)) least = left;
    if (right < heap_.size() && count_at(right) < count_at(least)) least = right;
    if (least == at) return;
    swap_places(at, least);
    at = least;
  }
}

void heavy_hitters::sift_up(std::size_t at) {
  while (at > 0 && count_at((at - 1) / 2) > count_at(at)) {
    swap_places(at, (at - 1) / 2);
    at = (at - 1) / 2;
  }
}

void heavy_hitters::add(std::string_view text, bool marked) {
  if (room_ == 0) return;
  if (auto found = place_.find(text); found != place_.end()) {
    slot& s = slots_[found->second];
    ++s.count;
    s.marked += marked;
    sift_down(s.at);
    return;
  }
  if (slots_.size() < room_) {
    // Within the room reserved: the slots, and the views of their texts,
    // stay where they are.
    slots_.push_back({std::string(text), 1, 0, marked, heap_.size()});
    heap_.push_back(slots_.size() - 1);
    place_.emplace(slots_.back().text, slots_.size() - 1);
    sift_up(heap_.size() - 1);
    return;
  }
  replaced_ = true;
  slot& least = slots_[heap_[0]];
  // The table's entry moves to the new text: nothing is allocated.
  auto entry = place_.extract(place_.find(least.text));
  least.error = least.count;
  ++least.count;
  least.marked = marked;
  least.text.assign(text);
  entry.key() = least.text;
  place_.insert(std::move(entry));
  sift_down(0);
}

std::vector<heavy_hitters::counted_text> heavy_hitters::top(std::size_t count) const {
  std::vector<counted_text> all;
  all.reserve(slots_.size());
  for (const slot& s : slots_) all.push_back({s.text, s.count, s.error, s.marked});
  auto first = all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size()));
  std::partial_sort(all.begin(), first, all.end(),
                    [](const counted_text& a, const counted_text& b) {
                      return a.count != b.count ? a.count > b.count : a.text < b.text;
                    });
  all.erase(first, all.end());
  return all;
}

std::vector<heavy_hitters::counted_text> heavy_hitters::standing_out(std::size_t count) const {
  std::vector<counted_text> kept = top(count);
  if (!replaced_ || heap_.empty()) return kept;
  // A text not kept was seen at most as often as the least count kept.
  std::size_t least = count_at(0);
  std::erase_if(kept, [&](const counted_text& c) { return c.count - c.error <= least; });
  return kept;
}

}  // namespace kavrel::check
