#include "check/exposure/ipv4_union.hpp"

#include <algorithm>
#include <bit>

namespace kavrel::check {

namespace {

std::uint64_t hash_key(std::span<const std::uint32_t> key) {
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ key.size();
  for (std::uint32_t id : key) {
    hash = (hash ^ id) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 31;
  }
  return hash;
}

// Two halves of `half` addresses each, joined.
ipv4_tally join(ipv4_tally low, ipv4_tally high, std::uint64_t half) {
  std::uint64_t count = low.count + high.count;
  return {count, count == 2 * half ? 1 : low.blocks + high.blocks};
}

// Sorts by place and adds up the counts of each place.
void merge_places(first_counts& counts) {
  std::sort(counts.begin(), counts.end());
  std::size_t kept = 0;
  for (const auto& [place, count] : counts) {
    if (kept > 0 && counts[kept - 1].first == place)
      counts[kept - 1].second += count;
    else
      counts[kept++] = {place, count};
  }
  counts.resize(kept);
}

}  // namespace

std::uint32_t ipv4_union::key_table::find(key_span key, std::uint64_t hash) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    std::uint32_t slot = slots_[at];
    if (slot == 0) return none;
    const entry& e = entries_[slot - 1];
    if (e.hash == hash && e.size == key.size() &&
        std::equal(key.begin(), key.end(), arena_.begin() + e.offset))
      return e.node;
  }
}

void ipv4_union::key_table::insert(key_span key, std::uint64_t hash, std::uint32_t node) {
  if (2 * (entries_.size() + 1) > slots_.size()) grow();
  entries_.push_back({hash, static_cast<std::uint32_t>(arena_.size()),
                      static_cast<std::uint32_t>(key.size()), node});
  arena_.insert(arena_.end(), key.begin(), key.end());
  std::size_t mask = slots_.size() - 1, at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<std::uint32_t>(entries_.size());
}

void ipv4_union::key_table::clear() {
  arena_.clear();
  entries_.clear();
  slots_.assign(64, 0);
}

void ipv4_union::key_table::grow() {
  slots_.assign(slots_.size() * 2, 0);
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = entries_[i].hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(i + 1);
  }
}

ipv4_union::ipv4_union(const octet_set_pool& pool, std::vector<ipv4_box> boxes,
                       std::vector<std::uint64_t>* added, first_octet_boxes given)
    : pool_(pool),
      boxes_(std::move(boxes)),
      global_(static_cast<std::uint32_t>(boxes_.size())),
      added_(added),
      track_firsts_(added != nullptr),
      given_(std::move(given)) {
  start();
}

ipv4_union::ipv4_union(const octet_set_pool& pool, std::vector<ipv4_box> boxes, bool track_firsts)
    : pool_(pool),
      boxes_(std::move(boxes)),
      global_(static_cast<std::uint32_t>(boxes_.size())),
      added_(track_firsts ? &own_added_ : nullptr),
      track_firsts_(track_firsts) {
  if (track_firsts) {
    std::uint32_t places = 0;
    for (const ipv4_box& box : boxes_) places = std::max(places, box.pattern + 1);
    own_added_.assign(places, 0);
  }
  start();
}

first_counts ipv4_union::firsts() const {
  first_counts counts;
  if (added_ == nullptr) return counts;
  for (std::uint32_t place = 0; place < added_->size(); ++place)
    if ((*added_)[place] != 0) counts.emplace_back(place, (*added_)[place]);
  return counts;
}

void ipv4_union::start() {
  // In place: the order within one first octet does not matter.
  std::sort(boxes_.begin(), boxes_.end(), [](const ipv4_box& a, const ipv4_box& b) {
    return a.first != b.first ? a.first < b.first : a.first == 0 && a.sets[0] < b.sets[0];
  });
  for (const ipv4_box& box : boxes_) ++begin_at_[box.first + 1];
  for (unsigned j = 0; j < 4; ++j) begin_at_[j + 1] += begin_at_[j];
  group_first_octets();
  last_ended_.fill(none);
  for (std::uint32_t id = begin_at_[3]; id < begin_at_[4]; ++id)
    for (std::uint8_t v : pool_[boxes_[id].sets[0]].members)
      last_ended_[v] = std::min(last_ended_[v], boxes_[id].pattern);
  last_octets_.push_back(last_octet({}));  // below most values
  walk_first_octets();
}

void ipv4_union::group_first_octets() {
  for (std::uint32_t id = 0; id < begin_at_[1]; ++id) {
    if (first_groups_.empty() || first_groups_.back().first != boxes_[id].sets[0]) {
      first_groups_.emplace_back(boxes_[id].sets[0], id);
      for (std::uint8_t v : pool_[boxes_[id].sets[0]].members) first_values_.add(v);
    }
    first_groups_.back().second = id + 1;
  }
}

bool ipv4_union::is_local(key_span key) const {
  return std::any_of(key.begin(), key.end(), [&](std::uint32_t id) { return id >= global_; });
}

const ipv4_union::node& ipv4_union::node_at(unsigned level, std::uint32_t id) const {
  if ((id & local_node) != 0) return local_nodes_[level][id & ~local_node];
  return nodes_[level][id];
}

// The boxes below first octet `value` that go on past it, in `key`
// (those of the whole walk before those `given_` gives); returns the first
// pattern among those that end at it.
std::uint32_t ipv4_union::first_octet_key(unsigned value, std::vector<std::uint32_t>& key) {
  key.clear();
  if (!given_ && !first_values_.has(value)) return none;
  std::uint32_t ended = none;
  std::uint32_t from = 0;
  for (const auto& [set, to] : first_groups_) {
    if (pool_[set].has(value))
      for (std::uint32_t id = from; id < to; ++id) take_first(id, ended, key);
    from = to;
  }
  if (given_) given_(value, local_boxes_);
  for (std::uint32_t i = 0; i < local_boxes_.size(); ++i)
    if (local_boxes_[i].first == 0 && pool_[local_boxes_[i].sets[0]].has(value))
      take_first(global_ + i, ended, key);
  return ended;
}

void ipv4_union::take_first(std::uint32_t id, std::uint32_t& ended,
                            std::vector<std::uint32_t>& key) const {
  if (box(id).last == 0)
    ended = std::min(ended, box(id).pattern);
  else
    key.push_back(id);
}

void ipv4_union::drop_local() {
  if (!given_) return;  // nothing is local
  local_boxes_.clear();
  for (unsigned level = 1; level < 3; ++level) {
    if (local_nodes_[level].empty()) continue;
    local_memo_[level].clear();
    local_nodes_[level].clear();
  }
}

// Each first octet's sub-tree is made, counted and dropped before the next.
void ipv4_union::walk_first_octets() {
  const ipv4_tally full{below_value(0), 1};
  const std::uint32_t bare = build(1, {});  // below most values
  std::vector<std::uint32_t> key;
  for (unsigned v = 0; v < 256; ++v) {
    std::uint32_t ended = first_octet_key(v, key);
    root_[256 + v] = full;
    if (ended == none || track_firsts_) {
      const node& below = node_at(1, key.empty() ? bare : build(1, key));
      if (ended == none) root_[256 + v] = below.tally;
      if (track_firsts_) add_firsts(below.firsts, ended);
    }
    drop_local();
  }
  join_tree(0, root_);
}

// What a first octet adds: that of its sub-tree, of patterns before the
// first that ends at the octet; that one takes the rest.
void ipv4_union::add_firsts(const first_counts& below, std::uint32_t ended) {
  std::uint64_t kept = 0;
  for (const auto& [place, count] : below) {
    if (place >= ended) continue;
    (*added_)[place] += count;
    kept += count;
  }
  if (ended != none) (*added_)[ended] += below_value(0) - kept;
}

void ipv4_union::count_values(unsigned level, key_span key, spread& out) const {
  out.ended.fill(none);
  out.starts.fill(0);
  auto visit = [&](std::uint32_t id) {
    const ipv4_box& b = box(id);
    const octet_set& set = pool_[b.sets[level - b.first]];
    for (std::uint8_t v : set.members) {
      if (b.last == level)
        out.ended[v] = std::min(out.ended[v], b.pattern);
      else
        ++out.starts[v + 1];
    }
  };
  for (std::uint32_t id : key) visit(id);
  for (std::uint32_t id = begin_at_[level]; id < begin_at_[level + 1]; ++id) visit(id);
  for (unsigned v = 0; v < 256; ++v) out.starts[v + 1] += out.starts[v];
}

// Boxes begun before `level` come before those that begin at it, and both
// are in increasing order, so each value's boxes come out in order.
void ipv4_union::spread_node(unsigned level, key_span key, spread& out) const {
  count_values(level, key, out);
  out.boxes.resize(out.starts[256]);
  std::array<std::uint32_t, 256> next{};
  std::copy(out.starts.begin(), out.starts.end() - 1, next.begin());
  auto place = [&](std::uint32_t id) {
    const ipv4_box& b = box(id);
    if (b.last == level) return;
    for (std::uint8_t v : pool_[b.sets[level - b.first]].members) out.boxes[next[v]++] = id;
  };
  for (std::uint32_t id : key) place(id);
  for (std::uint32_t id = begin_at_[level]; id < begin_at_[level + 1]; ++id) place(id);
}

std::uint32_t ipv4_union::build(unsigned level, key_span key) {
  std::uint64_t hash = hash_key(key);
  bool local = is_local(key);
  key_table& memo = local ? local_memo_[level] : memo_[level];
  std::uint32_t known = memo.find(key, hash);
  if (known != none) return known;
  spread& s = scratch_[level];
  spread_node(level, key, s);
  std::array<ipv4_tally, 512> tree;
  value_tallies(level, s, tree);
  node made{tree[1], {}};
  if (track_firsts_) join_firsts(level, s, made.firsts);
  std::vector<node>& nodes = local ? local_nodes_[level] : nodes_[level];
  nodes.push_back(std::move(made));
  auto id = static_cast<std::uint32_t>(nodes.size() - 1) | (local ? local_node : 0);
  // A first octet's own key is met once, by the walk of that octet.
  if (!local || level > 1) memo.insert(key, hash, id);
  return id;
}

void ipv4_union::join_tree(unsigned level, std::array<ipv4_tally, 512>& tree) {
  for (unsigned depth = 8; depth-- > 0;) {
    for (std::size_t k = std::size_t{1} << depth; k < std::size_t{2} << depth; ++k)
      tree[k] = join(tree[2 * k], tree[2 * k + 1], below_value(level) << (7 - depth));
  }
}

// The sub-trees of the last octet are not kept: each is no more than the
// values its boxes end, and few are alike.
ipv4_union::node ipv4_union::last_octet(key_span key) const {
  std::array<std::uint32_t, 256> ended = last_ended_;
  for (std::uint32_t id : key) {
    const ipv4_box& b = box(id);
    for (std::uint8_t v : pool_[b.sets[3 - b.first]].members)
      ended[v] = std::min(ended[v], b.pattern);
  }
  std::array<ipv4_tally, 512> tree;
  for (unsigned v = 0; v < 256; ++v)
    tree[256 + v] = ended[v] != none ? ipv4_tally{1, 1} : ipv4_tally{};
  join_tree(3, tree);
  node made{tree[1], {}};
  if (track_firsts_) {
    for (std::uint32_t place : ended)
      if (place != none) made.firsts.emplace_back(place, 1);
    merge_places(made.firsts);
  }
  return made;
}

// The sub-tree below each value of a node; neighbouring values often have
// the same boxes below them (most often none), which is found once.
void ipv4_union::children(unsigned level, const spread& s) {
  key_span last_key;
  bool any = false;
  last_octets_.resize(1);
  for (unsigned v = 0; v < 256; ++v) {
    key_span key = s.below(v);
    std::array<std::uint32_t, 256>& child = child_[level];
    if (!track_firsts_ && s.ended[v] != none) {
      child[v] = none;
      continue;
    }
    if (!any || child[v - 1] == none ||
        !std::equal(key.begin(), key.end(), last_key.begin(), last_key.end())) {
      if (level == 2 && !key.empty()) last_octets_.push_back(last_octet(key));
      if (level < 2) {
        child[v] = build(level + 1, key);
      } else {
        child[v] = key.empty() ? 0 : static_cast<std::uint32_t>(last_octets_.size() - 1);
      }
      last_key = key, any = true;
    } else {
      child[v] = child[v - 1];
    }
  }
}

const ipv4_union::node& ipv4_union::child_node(unsigned level, std::uint32_t child) const {
  return level == 2 ? last_octets_[child] : node_at(level + 1, child);
}

// tree[256 + v] is value v's sub-tree, tree[k] joins tree[2k] and
// tree[2k + 1], tree[1] is the node's whole. child_ is set for each value.
void ipv4_union::value_tallies(unsigned level, const spread& s, std::array<ipv4_tally, 512>& tree) {
  const ipv4_tally full{below_value(level), 1};
  if (level < 3) children(level, s);
  for (unsigned v = 0; v < 256; ++v) {
    bool ended = s.ended[v] != none;
    ipv4_tally below;
    if (level < 3 && child_[level][v] != none) below = child_node(level, child_[level][v]).tally;
    tree[256 + v] = ended ? full : below;
  }
  join_tree(level, tree);
}

// Adds `times` sub-trees at `level` + 1 below values that end a box of
// pattern `ended`: that pattern is the first for what no earlier pattern
// within takes.
void ipv4_union::add_capped(unsigned level, const first_counts* below, std::uint32_t ended,
                            std::uint64_t times, first_counts& out) const {
  std::uint64_t kept = 0;
  if (below != nullptr) {
    for (const auto& [place, count] : *below) {
      if (place >= ended) continue;
      out.emplace_back(place, count * times);
      kept += count;
    }
  }
  if (ended != none) out.emplace_back(ended, (below_value(level) - kept) * times);
}

// Values with the same sub-tree and the same first ending pattern are
// counted together; child_ is as value_tallies left it.
void ipv4_union::join_firsts(unsigned level, const spread& s, first_counts& out) {
  std::array<std::pair<std::uint32_t, std::uint32_t>, 256> kinds;
  for (unsigned v = 0; v < 256; ++v) kinds[v] = {level < 3 ? child_[level][v] : none, s.ended[v]};
  std::sort(kinds.begin(), kinds.end());
  std::size_t merged = 0;
  for (std::size_t from = 0; from < kinds.size();) {
    std::size_t to = from;
    while (to < kinds.size() && kinds[to] == kinds[from]) ++to;
    auto [child, ended] = kinds[from];
    add_capped(level, child == none ? nullptr : &child_node(level, child).firsts, ended, to - from,
               out);
    from = to;
    // Patterns recur below many values: added up as they come, the list
    // stays near the number of patterns.
    if (out.size() > 2 * merged + 4096) merge_places(out), merged = out.size();
  }
  merge_places(out);
  out.shrink_to_fit();
}

std::vector<ipv4_block> ipv4_union::blocks(std::size_t most) {
  std::vector<ipv4_block> out;
  if (most > 0) list_within(0, nullptr, root_, 1, 0, most, out);
  return out;
}

void ipv4_union::list(unsigned level, key_span key, ipv4_address base, std::size_t most,
                      std::vector<ipv4_block>& out) {
  spread& s = scratch_[level];
  spread_node(level, key, s);
  std::array<ipv4_tally, 512> tree;
  value_tallies(level, s, tree);
  list_within(level, &s, tree, 1, base, most, out);
}

void ipv4_union::list_first_octet(unsigned value, ipv4_address base, std::size_t most,
                                  std::vector<ipv4_block>& out) {
  std::vector<std::uint32_t> key;
  first_octet_key(value, key);
  list(1, key, base, most, out);
  drop_local();
}

// `s` is the spread of the node at `level` (none for the first octet's).
void ipv4_union::list_within(unsigned level, const spread* s,
                             const std::array<ipv4_tally, 512>& tree, unsigned at,
                             ipv4_address base, std::size_t most, std::vector<ipv4_block>& out) {
  if (out.size() >= most || tree[at].count == 0) return;
  auto depth = static_cast<unsigned>(std::bit_width(at) - 1);
  unsigned first_value = (at - (1u << depth)) << (8 - depth);
  ipv4_address from = base | first_value << (8 * (3 - level));
  if (tree[at].count == below_value(level) << (8 - depth)) {
    out.push_back({from, 8 * level + depth});
  } else if (at >= 256 && s == nullptr) {
    list_first_octet(at - 256, from, most, out);
  } else if (at >= 256) {
    list(level + 1, s->below(at - 256), from, most, out);
  } else {
    list_within(level, s, tree, 2 * at, base, most, out);
    list_within(level, s, tree, 2 * at + 1, base, most, out);
  }
}

bool ipv4_union::admits(ipv4_address address) {
  std::vector<std::uint32_t> key;
  bool admitted = first_octet_key(address >> 24, key) != none;
  for (unsigned level = 1; level < 4 && !admitted; ++level) {
    spread& s = scratch_[level];
    spread_node(level, key, s);
    unsigned v = (address >> (8 * (3 - level))) & 255;
    admitted = s.ended[v] != none;
    key.assign(s.below(v).begin(), s.below(v).end());
  }
  drop_local();
  return admitted;
}

}  // namespace kavrel::check
