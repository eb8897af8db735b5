// kavrel-check: a cache of at most a fixed number of entries keyed by
// texts, in one table: a text has four places, and a new text takes the one
// met least recently. The table grows with its entries up to its room and
// is then never cleared, so that what a lookup costs does not change once
// it is full, and an entry met often stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::check {

template <typename Value>
class flat_cache {
 public:
  // Room for `most` entries (a power of two, at least `ways`).
  explicit flat_cache(std::size_t most) : most_places_(most), places_(ways) {}

  // The value kept for `key`, or null.
  Value* find(std::string_view key) {
    std::size_t hash = std::hash<std::string_view>{}(key);
    std::size_t first = first_place(hash);
    for (std::size_t i = first; i < first + ways; ++i) {
      place& p = places_[i];
      if (p.used && p.hash == hash && p.key == key) {
        p.met = ++clock_;
        return &p.value;
      }
    }
    return nullptr;
  }

  // Keeps `value` for `key`, which is not kept, in a free place of its
  // four or else the one met least recently; the key's text reuses the
  // room of the one it replaces.
  Value& add(std::string_view key, Value value) {
    std::size_t hash = std::hash<std::string_view>{}(key);
    // Grown once half of the places are taken: four places of a text are
    // still seldom all taken before the room is reached, and the places,
    // held twice while they are moved, take half the room they took when
    // grown at a quarter.
    if (used_ >= places_.size() / 2 && places_.size() < most_places_) grow();
    place& p = place_for(first_place(hash));
    used_ += p.used ? 0 : 1;
    p.used = true;
    p.hash = hash;
    p.key.assign(key);
    p.value = std::move(value);
    p.met = ++clock_;
    return p.value;
  }

  void clear() {
    for (place& p : places_) p.used = false;
    used_ = 0;
  }

 private:
  struct place {
    std::size_t hash = 0;
    std::uint64_t met = 0;  // when it was last added or found
    bool used = false;
    std::string key;
    Value value{};
  };
  static constexpr std::size_t ways = 4;

  std::size_t first_place(std::size_t hash) const { return hash & (places_.size() - ways); }
  // The free place among the four from `first`, or the one met least
  // recently.
  place& place_for(std::size_t first) {
    place* chosen = &places_[first];
    for (std::size_t i = first; i < first + ways; ++i) {
      if (!places_[i].used) return places_[i];
      if (places_[i].met < chosen->met) chosen = &places_[i];
    }
    return *chosen;
  }

  // Twice the places, the entries kept moved into them.
  void grow() {
    std::vector<place> old(places_.size() * 2);
    old.swap(places_);
    used_ = 0;
    for (place& p : old) {
      if (!p.used) continue;
      place& to = place_for(first_place(p.hash));
      used_ += to.used ? 0 : 1;
      to = std::move(p);
    }
  }

  std::size_t most_places_;
  std::vector<place> places_;
  std::size_t used_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace kavrel::check
