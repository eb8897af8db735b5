/*
 * Gives the boxes of a file's patterns one first octet at a time, without keeping them all. The
 * constructor goes through the patterns and notes, in compact lists, which of them give boxes to
 * which first octet or first set; boxes() then asks those patterns again and makes the boxes anew.
 * Boxes that begin past the first octet are the same under every first octet, so they are handed
 * over once through `later`. ipv4_file_union joins the two, giving the later boxes to its union
 * together with a callback for the rest.
 */
#include "check/exposure/ipv4_first_octet_boxes.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kavrel::check {

// Goes through the places in ascending order and gives `take` each key with the distance from that
// key's last place. The first distance is counted from 0, so a key at places 3, 5 and 300 gives 3,
// 2 and 295.
template <typename F, typename G>
void place_lists::each_step(std::uint32_t keys, std::uint32_t places, F each_key, G take) {
  std::vector<std::uint32_t> last(keys, 0);
  for (std::uint32_t place = 0; place < places; ++place)
    each_key(place, [&](std::uint32_t key) {
      take(key, place - last[key]);
      last[key] = place;
    });
}

// Measured first, so that the lists are made at their size.
template <typename F>
place_lists::place_lists(std::uint32_t keys, std::uint32_t places, F each_key)
    : starts_(keys + 1, 0) {
  each_step(keys, places, each_key, [&](std::uint32_t key, std::uint32_t step) {
    // Counts one byte for each step and one more for every further seven bits. The count is kept
    // one slot up, so that the sums below turn the counts into starting offsets.
    for (++starts_[key + 1]; step >= 128; step >>= 7) ++starts_[key + 1];
  });
  for (std::uint32_t key = 0; key < keys; ++key) starts_[key + 1] += starts_[key];
  bytes_.resize(starts_[keys]);
  // Write positions, one for each key, copied so that `starts_` stays as it is. The second pass
  // must give the same keys as the first, or a list would run into the next one's bytes.
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  each_step(keys, places, each_key,
            [&](std::uint32_t key, std::uint32_t step) { next[key] = code(step, next[key]); });
}

// Writes the low seven bits first, with the high bit set on every byte but the last. 295 is 2 *
// 128 + 39, so it becomes the bytes 167 and 2. Returns the position after the last byte.
std::uint32_t place_lists::code(std::uint32_t step, std::uint32_t at) {
  for (; step >= 128; step >>= 7) bytes_[at++] = static_cast<std::uint8_t>(128 | (step & 127));
  bytes_[at++] = static_cast<std::uint8_t>(step);
  return at;
}

// Undoes code() and sums the steps back into places: the bytes 167 and 2 give 39 + (2 << 7) = 295,
// and after place 5 that is place 300.
template <typename F>
void place_lists::each_place(std::uint32_t key, F take) const {
  std::uint32_t place = 0;
  for (std::uint32_t at = starts_[key]; at < starts_[key + 1];) {
    std::uint32_t step = 0;
    for (unsigned shift = 0;; shift += 7) {
      std::uint8_t byte = bytes_[at++];
      step |= std::uint32_t{byte & 127u} << shift;
      if (byte < 128) break;
    }
    place += step;
    take(place);
  }
}

pattern_boxes ipv4_pattern_boxes() {
  return {held_addresses, add_holding_boxes};
}

// The boxes of the texts that hold pattern `place`, as `take` wants them.
template <typename F>
void ipv4_first_octet_boxes::each_holding_box(std::uint32_t place, std::vector<ipv4_box>& scratch,
                                              F take) const {
  scratch.clear();
  given_.holding(patterns_[place], place, pool_, scratch);
  for (const ipv4_box& box : scratch) take(box);
}

ipv4_first_octet_boxes::ipv4_first_octet_boxes(const std::vector<std::string_view>& patterns,
                                               octet_set_pool& pool, std::vector<ipv4_box>& later,
                                               pattern_boxes given)
    : patterns_(patterns), pool_(pool), given_(std::move(given)) {
  // Named here once, so that held_boxes() can later build its boxes from this table without asking
  // the pool for names.
  for (unsigned v = 0; v < 256; ++v) octet_sets_[v] = pool.named('=', octet_text(v));
  auto places = static_cast<std::uint32_t>(patterns.size());
  // Each first octet of an address held in a pattern, once.
  held_ = place_lists(256, places, [&](std::uint32_t place, auto take) {
    // 256 is no octet, so the first address is always taken. The addresses are ascending, so equal
    // first octets stand side by side and comparing with the last one is enough to give each key
    // once.
    unsigned last = 256;
    for (ipv4_address address : given_.held(patterns[place])) {
      if (address >> 24 != last) take(address >> 24);
      last = address >> 24;
    }
  });
  // Must come before `holding_` is made: it gives the number of keys, one past the highest set
  // that a box at the first octet begins with.
  std::uint32_t sets = keep_later(later);
  // A pattern's texts that hold it from the first octet on are one box.
  std::vector<ipv4_box> scratch;
  holding_ = place_lists(sets, places, [&](std::uint32_t place, auto take) {
    each_holding_box(place, scratch, [&](const ipv4_box& box) {
      if (box.first == 0) take(box.sets[0]);
    });
  });
}

// Appends to `later` the boxes that begin past the first octet and notes in
// first_sets_ the sets the others begin with; returns one past the last.
std::uint32_t ipv4_first_octet_boxes::keep_later(std::vector<ipv4_box>& later) {
  std::vector<ipv4_box> scratch;
  std::vector<bool> begins;
  for (std::uint32_t place = 0; place < patterns_.size(); ++place)
    each_holding_box(place, scratch, [&](const ipv4_box& box) {
      if (box.first > 0) {
        later.push_back(box);
      } else {
        // Indexed by the set's number in the pool, which grows as sets are named, so the vector is
        // widened when a higher number comes.
        if (box.sets[0] >= begins.size()) begins.resize(box.sets[0] + 1u);
        begins[box.sets[0]] = true;
      }
    });
  for (std::uint32_t set = 0; set < begins.size(); ++set)
    if (begins[set]) first_sets_.push_back(static_cast<std::uint16_t>(set));
  return static_cast<std::uint32_t>(begins.size());
}

void ipv4_first_octet_boxes::boxes(unsigned first, std::vector<ipv4_box>& out) const {
  held_boxes(first, out);
  std::vector<ipv4_box> scratch;
  for (std::uint16_t set : first_sets_) {
    // Skips whole lists at once. The boxes of "10.1" at the first octet begin with the set 10,
    // 110, 210, so they are made for 110 but not for 11.
    if (!pool_[set].has(first)) continue;
    holding_.each_place(set, [&](std::uint32_t place) {
      each_holding_box(place, scratch, [&](const ipv4_box& box) {
        // The pattern gives all its boxes again, also those past the first octet. These went into
        // `later` already and would be there twice.
        if (box.first == 0) out.push_back(box);
      });
    });
  }
}

void ipv4_first_octet_boxes::held_boxes(unsigned first, std::vector<ipv4_box>& out) const {
  // An offset and not an iterator, since `out` may move as it grows. Only the boxes added from
  // here on are sorted and thinned, and what the caller had before stays untouched.
  auto from = static_cast<std::ptrdiff_t>(out.size());
  held_.each_place(first, [&](std::uint32_t place) {
    for (ipv4_address address : given_.held(patterns_[place])) {
      // A pattern is listed here when at least one of its addresses has this first octet; its
      // other addresses belong to other walks.
      if (address >> 24 != first) continue;
      ipv4_box box{0, 3, {}, place};
      for (unsigned j = 0; j < 4; ++j) box.sets[j] = octet_sets_[(address >> (24 - 8 * j)) & 255];
      out.push_back(box);
    }
  });
  // One box for each address, with the first pattern that holds it.
  auto by_sets = [](const ipv4_box& a, const ipv4_box& b) {
    // Each octet value has a set of its own, so equal sets mean the same address. Ordering by
    // pattern next puts the earliest pattern first, and that is the one std::unique keeps.
    return a.sets != b.sets ? a.sets < b.sets : a.pattern < b.pattern;
  };
  std::sort(out.begin() + from, out.end(), by_sets);
  out.erase(std::unique(out.begin() + from, out.end(),
                        [](const ipv4_box& a, const ipv4_box& b) { return a.sets == b.sets; }),
            out.end());
}

// The order of the members matters: `later_` must exist before `first_octet_` fills it, and must
// be filled before `all_` takes it. The callback holds `this`, so the object has to stay where it
// was built for as long as `all_` may call it.
ipv4_file_union::ipv4_file_union(const std::vector<std::string_view>& patterns,
                                 octet_set_pool& pool, const pattern_boxes& given,
                                 std::vector<std::uint64_t>* added)
    : first_octet_(patterns, pool, later_, given),
      all_(pool, std::move(later_), added,
           [this](unsigned first, std::vector<ipv4_box>& out) { first_octet_.boxes(first, out); }) {
}

// The boxes are copied, so the union keeps its own, and those made for first octet 0 are appended
// to the copy.
std::vector<ipv4_box> ipv4_file_union::low_boxes() const {
  std::vector<ipv4_box> low(all_.boxes().begin(), all_.boxes().end());
  first_octet_.boxes(0, low);
  return low;
}

}  // namespace kavrel::check
