// The IPv6 addresses written in hex form whose text holds one of a set of
// patterns, counted by the first of those patterns (in file order) that
// the text holds. One pattern alone gives the count of those that hold it.
//
// The texts are walked group by group, once for each place the run
// written "::" can take, with the counts kept by automaton node, the first
// pattern met so far and the length of the zero run that ends the text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/exposure/wide_count.hpp"

namespace kavrel::check {

// A group's text: lower-case hex digits without leading zeros.
std::string hex_group_text(std::uint16_t group);

// Finds many patterns at once in a text of hex digits and colons read
// byte by byte: a node is the longest end of the text so far that begins
// some pattern.
//
// Nodes are numbered breadth first, so that the children of each are
// neighbours; each keeps only the letter that leads to it, where its
// children begin, and its longest proper end that is a node, which a
// step falls back on for a letter none of its children has. That is 13
// bytes a node, where a table of every letter's move took 68.
class hex_automaton {
 public:
  static constexpr std::uint32_t none = UINT32_MAX;
  struct entry {
    std::string_view text;  // lower-case hex digits and colons only
    std::uint32_t place;
  };
  explicit hex_automaton(std::vector<entry> patterns);

  std::uint32_t step(std::uint32_t node, char c) const;
  // The first place among the patterns that end the text at `node`.
  std::uint32_t first(std::uint32_t node) const { return first_[node]; }
  std::size_t nodes() const { return first_.size(); }
  // Walks `text` from `node`; `met` becomes the first place met on the way.
  std::uint32_t walk(std::uint32_t node, std::string_view text, std::uint32_t& met) const;

  // Whether a hex-form text can hold `pattern` at all.
  static bool could_occur(std::string_view pattern);

 private:
  static constexpr unsigned letters = 17;  // 0-9, a-f and ':'
  static unsigned letter(char c);
  // Patterns sorted by text, [first, second) of them.
  using text_run = std::pair<std::uint32_t, std::uint32_t>;
  std::uint32_t child(std::uint32_t node, char c) const;
  void build(std::vector<entry>& patterns);
  void add_node(const std::vector<entry>& patterns, text_run run, std::size_t depth,
                std::vector<text_run>& next);
  void link();

  std::vector<std::uint32_t> children_;  // those of node n: children_[n] up to children_[n + 1]
  std::vector<char> letter_;             // that leads to each node from its parent
  std::vector<std::uint32_t> end_;       // each node's longest proper end that is a node
  std::vector<std::uint32_t> first_;
  std::array<std::uint32_t, letters> root_{};  // the root's move for each letter
};

// For each place that is the first pattern of some hex-form texts: how
// many, in increasing order of place.
using hex_firsts = std::vector<std::pair<std::uint32_t, wide_count>>;

// Over the addresses written in hex form: all but ::ffff:0:0/96 and the
// IPv4-compatible ones. With `groups`, each group takes
// only the values listed (zero among them) instead of all 65536.
hex_firsts count_hex_firsts(const hex_automaton& automaton,
                            const std::vector<std::uint16_t>* groups = nullptr);

}  // namespace kavrel::check
