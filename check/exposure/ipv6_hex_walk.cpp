#include "check/exposure/ipv6_hex_walk.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <tuple>

namespace kavrel::check {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::size_t longest_hex_text = 39;

// Sorts `items` by `key` and joins those of equal keys with `join`.
template <typename T, typename Key, typename Join>
void merge_alike(std::vector<T>& items, Key key, Join join) {
  std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  std::size_t kept = 0;
  for (const T& item : items) {
    if (kept > 0 && key(items[kept - 1]) == key(item))
      join(items[kept - 1], item);
    else
      items[kept++] = item;
  }
  items.resize(kept);
}

}  // namespace

std::string hex_group_text(std::uint16_t group) {
  std::string text;
  do
    text.insert(text.begin(), hex_digits[group & 15]),
        group = static_cast<std::uint16_t>(group >> 4);
  while (group != 0);
  return text;
}

unsigned hex_automaton::letter(char c) {
  if (c == ':') return 16;
  return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
}

bool hex_automaton::could_occur(std::string_view pattern) {
  return !pattern.empty() && pattern.size() <= longest_hex_text &&
         std::all_of(pattern.begin(), pattern.end(), [](char c) {
           return c == ':' || hex_digits.find(c) != std::string_view::npos;
         });
}

hex_automaton::hex_automaton(std::vector<entry> patterns) {
  build(patterns);
  link();
}

// The patterns sorted, the texts below a node at depth d are a run of
// them, and its children's runs split it by their letter at d. Nodes of
// one depth are made in order, so that each node's children follow those
// of the node before it.
void hex_automaton::build(std::vector<entry>& patterns) {
  std::sort(patterns.begin(), patterns.end(),
            [](const entry& a, const entry& b) { return a.text < b.text; });
  std::vector<text_run> level{{0, static_cast<std::uint32_t>(patterns.size())}}, next;
  letter_.push_back(0);
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (text_run run : level) add_node(patterns, run, depth, next);
    std::swap(level, next);
  }
  children_.push_back(static_cast<std::uint32_t>(letter_.size()));
}

// The node of the texts `run`, whose first `depth` bytes are alike: its
// children's runs go to `next`.
void hex_automaton::add_node(const std::vector<entry>& patterns, text_run run, std::size_t depth,
                             std::vector<text_run>& next) {
  auto [from, to] = run;
  children_.push_back(static_cast<std::uint32_t>(letter_.size()));
  std::uint32_t first = none;
  for (; from < to && patterns[from].text.size() == depth; ++from)
    first = std::min(first, patterns[from].place);
  first_.push_back(first);
  for (std::uint32_t begin = from; begin < to; begin = from) {
    char c = patterns[begin].text[depth];
    while (from < to && patterns[from].text[depth] == c) ++from;
    letter_.push_back(c);
    next.emplace_back(begin, from);
  }
}

std::uint32_t hex_automaton::child(std::uint32_t node, char c) const {
  for (std::uint32_t id = children_[node]; id < children_[node + 1]; ++id)
    if (letter_[id] == c) return id;
  return none;
}

std::uint32_t hex_automaton::step(std::uint32_t node, char c) const {
  for (;; node = end_[node]) {
    if (node == 0) return root_[letter(c)];
    std::uint32_t to = child(node, c);
    if (to != none) return to;
  }
}

// In the order of the nodes, each node's longest proper end is done
// before it: a child's is where the letter leads from its parent's end,
// and a node's first place is the lesser of its own and that end's.
void hex_automaton::link() {
  for (char c : std::string_view("0123456789abcdef:")) {
    std::uint32_t to = child(0, c);
    root_[letter(c)] = to == none ? 0 : to;
  }
  end_.assign(first_.size(), 0);
  for (std::uint32_t node = 0; node < first_.size(); ++node) {
    for (std::uint32_t id = children_[node]; id < children_[node + 1]; ++id) {
      end_[id] = node == 0 ? 0 : step(end_[node], letter_[id]);
      first_[id] = std::min(first_[id], first_[end_[id]]);
    }
  }
}

std::uint32_t hex_automaton::walk(std::uint32_t node, std::string_view text,
                                  std::uint32_t& met) const {
  met = none;
  for (char c : text) {
    node = step(node, c);
    met = std::min(met, first(node));
  }
  return node;
}

namespace {

// Texts so far: the automaton's node, the first place met, the length of
// the zero run that ends them, and how many.
struct walk_entry {
  std::uint32_t node, met;
  unsigned run;
  wide_count count;
  auto key() const { return std::tie(node, met, run); }
};
using walk_counts = std::vector<walk_entry>;

void merge(walk_counts& c) {
  merge_alike(
      c, [](const walk_entry& e) { return e.key(); },
      [](walk_entry& into, const walk_entry& e) { into.count += e.count; });
}

// Gathers texts into `counts`, those of one key into one entry as they
// come, found through a table of their places.
class walk_joiner {
 public:
  explicit walk_joiner(walk_counts& counts, std::size_t expected) : counts_(counts) {
    std::size_t size = 64;
    while (size < 2 * expected) size *= 2;
    slots_.assign(size, 0);
  }
  void add(const walk_entry& e) {
    if (2 * (counts_.size() + 1) > slots_.size()) grow();
    std::size_t at = find(e);
    if (slots_[at] != 0) {
      counts_[slots_[at] - 1].count += e.count;
      return;
    }
    counts_.push_back(e);
    slots_[at] = static_cast<std::uint32_t>(counts_.size());
  }

 private:
  static std::uint64_t hash(const walk_entry& e) {
    std::uint64_t h = (std::uint64_t{e.node} << 32 | e.met) * 0x9e3779b97f4a7c15ULL;
    return (h ^ (h >> 29) ^ e.run) * 0xbf58476d1ce4e5b9ULL;
  }
  std::size_t find(const walk_entry& e) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(e) >> 20 & mask;; at = (at + 1) & mask)
      if (slots_[at] == 0 || counts_[slots_[at] - 1].key() == e.key()) return at;
  }
  void grow() {
    slots_.assign(2 * slots_.size(), 0);
    for (std::uint32_t i = 0; i < counts_.size(); ++i) slots_[find(counts_[i])] = i + 1;
  }
  walk_counts& counts_;
  std::vector<std::uint32_t> slots_;  // 0 for none, else one past the place in counts_
};

// Where the groups that are not zero lead from one node: the node, the
// first place met within the group, and how many groups.
struct group_move {
  std::uint32_t to, met, groups;
  auto key() const { return std::tie(to, met); }
};

void merge_moves(std::vector<group_move>& moves) {
  merge_alike(
      moves, [](const group_move& m) { return m.key(); },
      [](group_move& into, const group_move& m) { into.groups += m.groups; });
}

class hex_walk {
 public:
  hex_walk(const hex_automaton& automaton, const std::vector<std::uint16_t>* groups);
  // All addresses whose zero groups make the run at [start, start + size)
  // the one written "::" (start -1: none is), added to `firsts` by place.
  void found(int start, int size, hex_firsts& firsts);

 private:
  std::span<const group_move> moves(std::uint32_t node);
  std::vector<group_move> grown_moves(std::uint32_t node) const;
  void literal(walk_counts& c, std::string_view text) const;
  void group(walk_counts& c, unsigned most_zeros, bool nonzero, bool not_ffff);
  void subtract_ffff(const walk_counts& from, walk_counts& c) const;
  static void end_run(walk_counts& c);
  void groups_after(walk_counts& c, int start, int size);

  const hex_automaton& automaton_;
  const std::vector<std::uint16_t>* groups_;
  bool has_ffff_;
  // The moves of node n once found: moves_[moves_at_[n].first...], as
  // many as moves_at_[n].second.
  std::vector<group_move> moves_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> moves_at_;
};

hex_walk::hex_walk(const hex_automaton& automaton, const std::vector<std::uint16_t>* groups)
    : automaton_(automaton),
      groups_(groups),
      has_ffff_(groups == nullptr ||
                std::find(groups->begin(), groups->end(), 0xffff) != groups->end()),
      moves_at_(automaton.nodes(), {hex_automaton::none, 0}) {}

// The texts of one to four digits, the first not zero, grown a digit at a
// time; texts that lead to the same node with the same first place met
// are counted together.
std::vector<group_move> hex_walk::grown_moves(std::uint32_t node) const {
  std::vector<group_move> all, ending;
  for (char c : hex_digits.substr(1)) {
    std::uint32_t to = automaton_.step(node, c);
    ending.push_back({to, automaton_.first(to), 1});
  }
  for (int size = 1;; ++size) {
    merge_moves(ending);
    all.insert(all.end(), ending.begin(), ending.end());
    if (size == 4) break;
    std::vector<group_move> longer;
    for (const group_move& m : ending)
      for (char c : hex_digits) {
        std::uint32_t to = automaton_.step(m.to, c);
        longer.push_back({to, std::min(m.met, automaton_.first(to)), m.groups});
      }
    ending = std::move(longer);
  }
  merge_moves(all);
  return all;
}

std::span<const group_move> hex_walk::moves(std::uint32_t node) {
  auto [at, size] = moves_at_[node];
  if (at != hex_automaton::none) return std::span<const group_move>(moves_).subspan(at, size);
  std::vector<group_move> found;
  if (groups_ == nullptr) {
    found = grown_moves(node);
  } else {
    for (std::uint16_t g : *groups_) {
      if (g == 0) continue;
      std::uint32_t met = 0;
      std::uint32_t to = automaton_.walk(node, hex_group_text(g), met);
      found.push_back({to, met, 1});
    }
    merge_moves(found);
  }
  moves_at_[node] = {static_cast<std::uint32_t>(moves_.size()),
                     static_cast<std::uint32_t>(found.size())};
  moves_.insert(moves_.end(), found.begin(), found.end());
  return std::span<const group_move>(moves_).subspan(moves_.size() - found.size());
}

void hex_walk::literal(walk_counts& c, std::string_view text) const {
  for (walk_entry& e : c) {
    std::uint32_t met = 0;
    e.node = automaton_.walk(e.node, text, met);
    e.met = std::min(e.met, met);
  }
  merge(c);
}

void hex_walk::end_run(walk_counts& c) {
  for (walk_entry& e : c) e.run = 0;
  merge(c);
}

// `most_zeros`: the longest run of zero groups allowed; `nonzero`: the
// group is not zero; `not_ffff`: nor ffff.
void hex_walk::group(walk_counts& c, unsigned most_zeros, bool nonzero, bool not_ffff) {
  walk_counts next;
  {
    // Many texts lead to the same few nodes: joined as they come, the
    // list holds each of those once.
    walk_joiner joined(next, c.size());
    for (const walk_entry& e : c) {
      std::uint32_t met = 0;
      if (!nonzero && e.run + 1 <= most_zeros) {
        std::uint32_t to = automaton_.walk(e.node, "0", met);
        joined.add({to, std::min(e.met, met), e.run + 1, e.count});
      }
      for (const group_move& m : moves(e.node))
        joined.add({m.to, std::min(e.met, m.met), 0, e.count.times(m.groups)});
    }
  }
  merge(next);
  if (not_ffff && has_ffff_) subtract_ffff(c, next);
  c = std::move(next);
}

// Takes back the group ffff after each of `from`, which `c` counts.
void hex_walk::subtract_ffff(const walk_counts& from, walk_counts& c) const {
  for (const walk_entry& e : from) {
    std::uint32_t met = 0;
    std::uint32_t to = automaton_.walk(e.node, "ffff", met);
    walk_entry sought{to, std::min(e.met, met), 0, {}};
    auto at = std::lower_bound(
        c.begin(), c.end(), sought,
        [](const walk_entry& a, const walk_entry& b) { return a.key() < b.key(); });
    at->count -= e.count;
  }
}

void hex_walk::groups_after(walk_counts& c, int start, int size) {
  literal(c, "::");
  end_run(c);
  // Runs after the one written "::" may be as long as it; ::ffff:0:0/96
  // is written otherwise.
  for (int g = start + size; g < 8; ++g) {
    if (g > start + size) literal(c, ":");
    group(c, static_cast<unsigned>(size), g == start + size, start == 0 && size == 5 && g == 5);
  }
}

void hex_walk::found(int start, int size, hex_firsts& firsts) {
  walk_counts c{{0, hex_automaton::none, 0, wide_count(1)}};
  // Runs before the one written "::" are shorter than it.
  auto most_before = static_cast<unsigned>(start < 0 ? 1 : size - 1);
  for (int g = 0; g < (start < 0 ? 8 : start); ++g) {
    if (g > 0) literal(c, ":");
    group(c, most_before, g == start - 1, false);
  }
  if (start >= 0) groups_after(c, start, size);
  for (const walk_entry& e : c)
    if (e.met != hex_automaton::none) firsts.emplace_back(e.met, e.count);
}

}  // namespace

hex_firsts count_hex_firsts(const hex_automaton& automaton,
                            const std::vector<std::uint16_t>* groups) {
  hex_walk walk(automaton, groups);
  hex_firsts firsts;
  auto join = [&firsts] {
    merge_alike(
        firsts, [](const auto& f) { return f.first; },
        [](auto& into, const auto& f) { into.second += f.second; });
  };
  walk.found(-1, 0, firsts);
  for (int start = 0; start < 7; ++start)
    for (int size = 2; start + size <= 8; ++size)
      // Six zero groups and then one that is not: "::a.b.c.d".
      if (start != 0 || size != 6) walk.found(start, size, firsts), join();
  join();
  return firsts;
}

}  // namespace kavrel::check
