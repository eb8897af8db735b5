// An Aho-Corasick automaton over a set of texts (the patterns of a users
// file), so that every pattern inside another text is found in one pass
// over that text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavrel::check {

class aho_corasick {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFF;

  // What the automaton is built for: finding the first pattern inside a
  // text (a client), or finding, once, the first text that holds each
  // pattern (the lint of a users file).
  enum class use { first_inside, holders };

  // `texts[i]` is pattern i; empty texts are left out. Texts that repeat
  // one another share one state; the lowest index stands for them all.
  aho_corasick(const std::vector<std::string_view>& texts, use purpose);

  // The lowest index of a pattern that occurs inside `text`, or none.
  // Needs use::first_inside.
  std::uint32_t first_inside(std::string_view text) const;

  // For each pattern, the lowest index of the same text.
  const std::vector<std::uint32_t>& first_of() const { return first_of_; }

  // Feeds the texts in order of their index; each pattern that occurs in
  // a text that is not its own (nor one of the same text) gets that text's
  // index as its holder, once: the first holder. Needs use::holders. The
  // result is indexed by pattern; patterns of the same text share the
  // holder found for the lowest index, the others are none.
  std::vector<std::uint32_t> holders(const std::vector<std::string_view>& texts);

  std::size_t states() const { return states_.size() - 1; }

 private:
  void build_trie(const std::vector<std::string_view>& texts);
  void link_states(use purpose);
  std::uint32_t child(std::uint32_t state, unsigned char byte) const;
  std::uint32_t step(std::uint32_t state, unsigned char byte) const;
  std::uint32_t unheld_at_or_above(std::uint32_t state);
  std::uint32_t pattern_at(std::uint32_t state) const;

  // A state of the automaton, in breadth-first order: its children are
  // first_child to the next state's first_child - 1, by rising label. What
  // a step reads lies together.
  struct node {
    std::uint32_t first_child;
    std::uint32_t fail;
    // use::first_inside: the lowest pattern that ends at the state or at a
    // state of its failure chain. use::holders: the nearest state at or
    // above on the failure chain whose pattern has no holder yet (or the
    // root), shortened as holders are found.
    std::uint32_t link;
    unsigned char label;
  };
  // One more at the end, whose first_child closes the last state's.
  std::vector<node> states_;
  // The states that spell a pattern's text, rising, with that pattern
  // (the lowest index of the text); a bit for each state says whether it
  // is one of them.
  std::vector<std::uint32_t> ending_states_, ending_patterns_;
  std::vector<bool> ends_;
  std::vector<std::uint32_t> state_of_;  // for each pattern, the state that spells it
  std::uint32_t root_children_[256];
  std::vector<std::uint32_t> first_of_;
};

}  // namespace kavrel::check
