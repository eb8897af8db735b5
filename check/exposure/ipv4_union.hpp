// Whom a set of boxes admits over the whole IPv4 space: the count, the
// fewest CIDR blocks that make it up, and for each pattern the addresses
// no pattern before it admits.
//
// The space is walked as the binary trie of the addresses, an octet at a
// time. Below an octet boundary, what is still to be settled is the set of
// boxes begun and not yet ended there (boxes that begin later are the same
// everywhere), so the sub-trees are kept once for each such set. Within an
// octet the 256 values' sub-trees are joined bit by bit: a node is full
// when both halves are, and the fewest blocks of a set are its maximal
// full nodes.
//
// The walk goes one first octet at a time. The boxes that begin at the
// first octet (in a file of addresses, about seven for each pattern) can be
// handed over one first octet at a time as well: they and the sub-trees
// they reach are dropped when that octet is done, so that they are never
// all held at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "check/exposure/ipv4_forms.hpp"

namespace kavrel::check {

struct ipv4_block {
  ipv4_address base = 0;
  unsigned prefix = 0;  // bits
};

struct ipv4_tally {
  std::uint64_t count = 0;   // addresses
  std::uint64_t blocks = 0;  // the fewest CIDR blocks that hold just them
};

inline constexpr std::uint64_t ipv4_space = std::uint64_t{1} << 32;

// For each pattern (by its place) that admits some address no pattern
// before it does: how many, in increasing order of place.
using first_counts = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Appends to `out` the boxes that begin at the first octet and take the
// value `first` there.
using first_octet_boxes = std::function<void(unsigned first, std::vector<ipv4_box>& out)>;

class ipv4_union {
 public:
  // With `added` the walk also counts, for each address, the first pattern
  // that admits it (and takes longer): (*added)[place] grows by the
  // addresses pattern `place` is the first to admit. The boxes `given`
  // gives are taken with `boxes`, for the walk and for blocks() and
  // admits() after it; the pool names no new set while it gives them.
  ipv4_union(const octet_set_pool& pool, std::vector<ipv4_box> boxes,
             std::vector<std::uint64_t>* added = nullptr, first_octet_boxes given = {});
  // With `track_firsts`, the same counts are kept here, for firsts().
  ipv4_union(const octet_set_pool& pool, std::vector<ipv4_box> boxes, bool track_firsts);
  ipv4_union(const ipv4_union&) = delete;
  ipv4_union& operator=(const ipv4_union&) = delete;

  ipv4_tally tally() const { return root_[1]; }
  // What the walk counted for each pattern, with `added` or `track_firsts`.
  first_counts firsts() const;
  // The first `most` blocks, in address order.
  std::vector<ipv4_block> blocks(std::size_t most);
  bool admits(ipv4_address address);
  // The boxes it was made with, but those `given` gives.
  std::span<const ipv4_box> boxes() const { return boxes_; }

 private:
  static constexpr std::uint32_t none = UINT32_MAX;
  // Marks the nodes of a first octet's own boxes among a level's nodes.
  static constexpr std::uint32_t local_node = std::uint32_t{1} << 31;
  using key_span = std::span<const std::uint32_t>;

  // The boxes (by index) of each octet value below one node, and for each
  // value the first pattern among the boxes it ends.
  struct spread {
    std::vector<std::uint32_t> boxes;
    std::array<std::uint32_t, 257> starts{};
    std::array<std::uint32_t, 256> ended{};
    key_span below(unsigned value) const {
      return key_span(boxes).subspan(starts[value], starts[value + 1] - starts[value]);
    }
  };
  struct node {
    ipv4_tally tally;
    first_counts firsts;
  };
  class key_table {
   public:
    std::uint32_t find(key_span key, std::uint64_t hash) const;
    void insert(key_span key, std::uint64_t hash, std::uint32_t node);
    void clear();

   private:
    struct entry {
      std::uint64_t hash;
      std::uint32_t offset, size, node;
    };
    void grow();
    std::vector<std::uint32_t> arena_;
    std::vector<entry> entries_;
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(64, 0);
  };

  const ipv4_box& box(std::uint32_t id) const {
    return id < global_ ? boxes_[id] : local_boxes_[id - global_];
  }
  bool is_local(key_span key) const;
  const node& node_at(unsigned level, std::uint32_t id) const;
  void start();
  void group_first_octets();
  void walk_first_octets();
  std::uint32_t first_octet_key(unsigned value, std::vector<std::uint32_t>& key);
  void take_first(std::uint32_t id, std::uint32_t& ended, std::vector<std::uint32_t>& key) const;
  void add_firsts(const first_counts& below, std::uint32_t ended);
  void drop_local();
  void spread_node(unsigned level, key_span key, spread& out) const;
  void count_values(unsigned level, key_span key, spread& out) const;
  std::uint32_t build(unsigned level, key_span key);
  static void join_tree(unsigned level, std::array<ipv4_tally, 512>& tree);
  node last_octet(key_span key) const;
  void children(unsigned level, const spread& s);
  const node& child_node(unsigned level, std::uint32_t child) const;
  void value_tallies(unsigned level, const spread& s, std::array<ipv4_tally, 512>& tree);
  void join_firsts(unsigned level, const spread& s, first_counts& out);
  void add_capped(unsigned level, const first_counts* below, std::uint32_t ended,
                  std::uint64_t times, first_counts& out) const;
  void list(unsigned level, key_span key, ipv4_address base, std::size_t most,
            std::vector<ipv4_block>& out);
  void list_within(unsigned level, const spread* s, const std::array<ipv4_tally, 512>& tree,
                   unsigned at, ipv4_address base, std::size_t most, std::vector<ipv4_block>& out);
  void list_first_octet(unsigned value, ipv4_address base, std::size_t most,
                        std::vector<ipv4_block>& out);

  const octet_set_pool& pool_;
  // In order of first octet, and those of the first octet by their set.
  std::vector<ipv4_box> boxes_;
  std::uint32_t global_;                     // boxes_.size(): ids from it on are local_boxes_'
  std::array<std::uint32_t, 5> begin_at_{};  // boxes_[begin_at_[j]...]: those of first octet j
  // The boxes of first octet 0 with set i: those up to ends of group i.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> first_groups_;
  octet_set first_values_;  // the values some of them take
  std::vector<std::uint64_t> own_added_;
  std::vector<std::uint64_t>* added_;
  bool track_firsts_;
  first_octet_boxes given_;
  std::vector<ipv4_box> local_boxes_;  // those `given` gave for the first octet walked
  // The nodes of octets 1 and 2 by their keys; a key with a local box is
  // local, and so is its node, dropped with the first octet.
  std::array<key_table, 3> memo_, local_memo_;
  std::array<std::vector<node>, 3> nodes_, local_nodes_;
  std::array<spread, 4> scratch_;
  std::array<std::uint32_t, 256> last_ended_{};  // by the boxes of the last octet alone
  // Below each value of the node being built: the child's node (of the
  // next level, or of last_octets_ below level 2).
  std::array<std::array<std::uint32_t, 256>, 3> child_{};
  std::vector<node> last_octets_;       // [0]: below a value with no box begun
  std::array<ipv4_tally, 512> root_{};  // the first octet's tree, as value_tallies makes it
};

// The number of addresses below one value of an octet at `level` (0 to 3).
inline std::uint64_t below_value(unsigned level) {
  return std::uint64_t{1} << (8 * (3 - level));
}

}  // namespace kavrel::check
