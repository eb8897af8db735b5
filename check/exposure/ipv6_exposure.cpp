#include "check/exposure/ipv6_exposure.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace kavrel::check {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view mapped_lead = "::ffff:";
constexpr std::size_t longest_hex_text = 39;
constexpr std::size_t longest_text = 45;
constexpr unsigned most_run = 8;

std::string group_text(std::uint16_t group) {
  std::string text;
  do
    text.insert(text.begin(), hex_digits[group & 15]),
        group = static_cast<std::uint16_t>(group >> 4);
  while (group != 0);
  return text;
}

bool is_mapped(const ipv6_address& a) {
  return std::all_of(a.begin(), a.begin() + 5, [](std::uint16_t g) { return g == 0; }) &&
         a[5] == 0xffff;
}

// The first longest run of two or more zero groups, as [start, start + size).
std::pair<int, int> longest_zero_run(const ipv6_address& a) {
  int best = -1, best_size = 1;
  for (int start = 0; start < 8;) {
    int end = start;
    while (end < 8 && a[static_cast<std::size_t>(end)] == 0) ++end;
    if (end - start > best_size) best = start, best_size = end - start;
    start = end == start ? start + 1 : end;
  }
  return {best, best < 0 ? 0 : best_size};
}

// Finding the pattern in a text read byte by byte: the state is how much
// of the pattern ends the text so far, and the whole pattern once found.
class pattern_automaton {
 public:
  explicit pattern_automaton(std::string_view pattern);
  unsigned size() const { return static_cast<unsigned>(pattern_.size()); }
  unsigned step(unsigned state, char c) const;
  unsigned walk(unsigned state, std::string_view text) const;

 private:
  std::string_view pattern_;
  std::vector<unsigned> border_;
};

pattern_automaton::pattern_automaton(std::string_view pattern)
    : pattern_(pattern), border_(pattern.size(), 0) {
  for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = border_[k - 1];
    if (pattern[i] == pattern[k]) ++k;
    border_[i] = static_cast<unsigned>(k);
  }
}

unsigned pattern_automaton::step(unsigned state, char c) const {
  if (state == size()) return state;
  while (state > 0 && pattern_[state] != c) state = border_[state - 1];
  return pattern_[state] == c ? state + 1 : 0;
}

unsigned pattern_automaton::walk(unsigned state, std::string_view text) const {
  for (char c : text) state = step(state, c);
  return state;
}

}  // namespace

std::string ipv6_text(const ipv6_address& a) {
  if (is_mapped(a)) return std::string(mapped_lead) + ipv4_text(ipv4_address{a[6]} << 16 | a[7]);
  auto [run, run_size] = longest_zero_run(a);
  std::string text;
  for (int g = 0; g < 8; ++g) {
    if (g == run) {
      text += "::";
      g += run_size - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    text += group_text(a[static_cast<std::size_t>(g)]);
  }
  return text;
}

bool parse_ipv6(std::string_view text, ipv6_address& address) {
  if (text.size() > longest_text) return false;
  char copy[longest_text + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, copy, bytes) != 1) return false;
  for (std::size_t g = 0; g < 8; ++g)
    address[g] = static_cast<std::uint16_t>(bytes[2 * g] << 8 | bytes[2 * g + 1]);
  return true;
}

namespace {

// Counts of texts by automaton state and length of the zero run that ends
// them, walked group by group through one way of writing the address.
class hex_walk {
 public:
  hex_walk(const pattern_automaton& automaton, const std::vector<std::uint16_t>* groups);
  // All addresses whose zero groups make the run at [start, start + size)
  // the one written "::" (start -1: none is).
  wide_count found(int start, int size);

 private:
  using counts = std::vector<wide_count>;
  std::size_t at(unsigned state, unsigned run) const { return state * (most_run + 1) + run; }
  void literal(counts& c, std::string_view text) const;
  void group(counts& c, unsigned most_zeros, bool nonzero, bool not_ffff) const;
  void end_run(counts& c) const;
  void groups_after(counts& c, int start, int size) const;

  const pattern_automaton& automaton_;
  unsigned states_;
  std::vector<unsigned> after_zero_, after_ffff_;
  bool has_ffff_;
  // For each state, the states a non-zero group leads to and how many
  // groups lead there.
  std::vector<std::vector<std::pair<unsigned, std::uint32_t>>> after_nonzero_;
};

// For each state, how many texts of one to four digits (the first not
// zero) lead to each state, grown a digit at a time.
std::vector<std::uint32_t> nonzero_group_targets(const pattern_automaton& automaton,
                                                 unsigned from) {
  unsigned states = automaton.size() + 1;
  std::vector<std::uint32_t> to(states, 0), ending(states, 0);
  for (char c : hex_digits.substr(1)) ++ending[automaton.step(from, c)];
  for (int size = 1;; ++size) {
    for (unsigned r = 0; r < states; ++r) to[r] += ending[r];
    if (size == 4) return to;
    std::vector<std::uint32_t> longer(states, 0);
    for (unsigned r = 0; r < states; ++r)
      for (char c : hex_digits) longer[automaton.step(r, c)] += ending[r];
    ending = std::move(longer);
  }
}

hex_walk::hex_walk(const pattern_automaton& automaton, const std::vector<std::uint16_t>* groups)
    : automaton_(automaton),
      states_(automaton.size() + 1),
      has_ffff_(groups == nullptr ||
                std::find(groups->begin(), groups->end(), 0xffff) != groups->end()),
      after_nonzero_(states_) {
  for (unsigned q = 0; q < states_; ++q) {
    after_zero_.push_back(automaton.step(q, '0'));
    after_ffff_.push_back(automaton.walk(q, "ffff"));
    std::vector<std::uint32_t> to(states_, 0);
    if (groups == nullptr) {
      to = nonzero_group_targets(automaton, q);
    } else {
      for (std::uint16_t g : *groups)
        if (g != 0) ++to[automaton.walk(q, group_text(g))];
    }
    for (unsigned r = 0; r < states_; ++r)
      if (to[r] != 0) after_nonzero_[q].emplace_back(r, to[r]);
  }
}

void hex_walk::literal(counts& c, std::string_view text) const {
  counts next(c.size());
  for (unsigned q = 0; q < states_; ++q)
    for (unsigned run = 0; run <= most_run; ++run)
      next[at(automaton_.walk(q, text), run)] += c[at(q, run)];
  c = std::move(next);
}

void hex_walk::end_run(counts& c) const {
  for (unsigned q = 0; q < states_; ++q)
    for (unsigned run = 1; run <= most_run; ++run) {
      c[at(q, 0)] += c[at(q, run)];
      c[at(q, run)] = wide_count();
    }
}

// `most_zeros`: the longest run of zero groups allowed; `nonzero`: the
// group is not zero; `not_ffff`: nor ffff.
void hex_walk::group(counts& c, unsigned most_zeros, bool nonzero, bool not_ffff) const {
  counts next(c.size());
  for (unsigned q = 0; q < states_; ++q)
    for (unsigned run = 0; run <= most_run; ++run) {
      const wide_count& here = c[at(q, run)];
      if (here.is_zero()) continue;
      if (!nonzero && run + 1 <= most_zeros) next[at(after_zero_[q], run + 1)] += here;
      for (auto [to, groups] : after_nonzero_[q]) next[at(to, 0)] += here.times(groups);
      if (not_ffff && has_ffff_) next[at(after_ffff_[q], 0)] -= here;
    }
  c = std::move(next);
}

void hex_walk::groups_after(counts& c, int start, int size) const {
  literal(c, "::");
  end_run(c);
  // Runs after the one written "::" may be as long as it; ::ffff:0:0/96
  // is written otherwise.
  for (int g = start + size; g < 8; ++g) {
    if (g > start + size) literal(c, ":");
    group(c, static_cast<unsigned>(size), g == start + size, start == 0 && size == 5 && g == 5);
  }
}

wide_count hex_walk::found(int start, int size) {
  counts c(std::size_t{states_} * (most_run + 1));
  c[at(0, 0)] = wide_count(1);
  // Runs before the one written "::" are shorter than it.
  auto most_before = static_cast<unsigned>(start < 0 ? 1 : size - 1);
  for (int g = 0; g < (start < 0 ? 8 : start); ++g) {
    if (g > 0) literal(c, ":");
    group(c, most_before, g == start - 1, false);
  }
  if (start >= 0) groups_after(c, start, size);
  wide_count total;
  for (unsigned run = 0; run <= most_run; ++run) total += c[at(automaton_.size(), run)];
  return total;
}

bool hex_text_bytes(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(), [](char c) {
    return c == ':' || hex_digits.find(c) != std::string_view::npos;
  });
}

}  // namespace

wide_count count_hex_holding(std::string_view pattern, const std::vector<std::uint16_t>* groups) {
  if (pattern.empty() || pattern.size() > longest_hex_text || !hex_text_bytes(pattern)) return {};
  pattern_automaton automaton(pattern);
  hex_walk walk(automaton, groups);
  wide_count total = walk.found(-1, 0);
  for (int start = 0; start < 7; ++start)
    for (int size = 2; start + size <= 8; ++size) total += walk.found(start, size);
  return total;
}

}  // namespace kavrel::check

namespace kavrel::check {

void add_mapped_holding_boxes(std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                              std::vector<ipv4_box>& boxes) {
  if (pattern.empty()) return;
  if (mapped_lead.find(pattern) != std::string_view::npos)
    return boxes.push_back({0, 0, {pool.named('*', "")}, place});
  add_holding_boxes(pattern, place, pool, boxes);
  // The pattern begins inside the lead and ends inside the address.
  for (std::size_t lead = 1; lead < pattern.size(); ++lead)
    if (mapped_lead.ends_with(pattern.substr(0, lead)))
      add_beginning_boxes(pattern.substr(lead), place, pool, boxes);
}

namespace {

// The addresses whose text the pattern holds, each once.
std::vector<ipv6_address> held_ipv6(std::string_view pattern) {
  std::vector<ipv6_address> held;
  if (pattern.find(':') == std::string_view::npos) return held;  // in every address's text
  for (std::size_t start = 0; start < pattern.size(); ++start) {
    std::size_t longest = std::min(longest_text, pattern.size() - start);
    for (std::size_t size = 2; size <= longest; ++size) {
      std::string_view text = pattern.substr(start, size);
      char last = text.back();
      if (last != ':' && last != '.' && hex_digits.find(last) == std::string_view::npos) break;
      ipv6_address address;
      if (parse_ipv6(text, address) && ipv6_text(address) == text) held.push_back(address);
    }
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

}  // namespace

ipv6_exposure expose_ipv6(std::string_view pattern, octet_set_pool& pool, std::size_t listed) {
  ipv6_exposure shown;
  shown.hex_holding = count_hex_holding(pattern);
  std::vector<ipv4_box> boxes;
  add_mapped_holding_boxes(pattern, 0, pool, boxes);
  ipv4_union mapped(pool, std::move(boxes));
  shown.mapped_holding = mapped.tally();
  shown.mapped_blocks = mapped.blocks(listed);
  shown.held = held_ipv6(pattern);
  shown.admitted = shown.hex_holding;
  shown.admitted += wide_count(shown.mapped_holding.count);
  shown.admitted += wide_count(shown.held.size());
  // An address both holds the pattern and is held in it only when it is
  // the pattern itself.
  ipv6_address itself;
  if (parse_ipv6(pattern, itself) && ipv6_text(itself) == pattern) shown.admitted -= wide_count(1);
  return shown;
}

}  // namespace kavrel::check
