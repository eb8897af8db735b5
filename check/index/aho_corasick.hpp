// An Aho-Corasick automaton over a set of texts (the patterns of a users
// file), so that every pattern inside another text is found in one pass
// over that text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check/index/sparse_values.hpp"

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

  // Feeds the texts in order of their index; each pattern that occurs in
  // a text that is not its own (nor one of the same text) gets that text's
  // index as its holder, once: the first holder. Needs use::holders. The
  // result is indexed by pattern; patterns of the same text share the
  // holder found for the lowest index, the others are none.
  std::vector<std::uint32_t> holders(const std::vector<std::string_view>& texts);

 private:
  struct sorted_texts;
  struct text_run {
    std::uint32_t first, end;  // of the texts in sorted order
  };
  // A step that reached a state with a pattern on its failure chain.
  struct hit {
    std::uint32_t text, state;
  };
  struct batch;
  struct lane;
  struct text_feed;

  void build_trie(const std::vector<std::string_view>& texts, use purpose);
  void add_children(const sorted_texts& sorted, std::uint32_t state, text_run run,
                    std::size_t depth, std::vector<text_run>& next);
  void set_first_child(std::uint32_t state, std::size_t child);
  void set_byte_classes(std::string_view bytes);
  void set_shallow_steps();
  void set_full_steps(std::uint32_t first, std::uint32_t last);
  void add_full_steps();
  std::uint32_t states() const { return static_cast<std::uint32_t>(nodes_.size() - 1); }
  void link_states(use purpose);
  void link_state(std::uint32_t state, std::uint32_t fail, std::uint32_t own, use purpose);
  std::uint32_t first_child(std::uint32_t state) const {
    const node& n = nodes_[state];
    return child_base_[state / 64] + (n.offset_high * 256U + n.offset_low);
  }
  std::uint32_t fail(std::uint32_t state) const { return fail_.get(state, 0); }
  std::uint32_t child(std::uint32_t state, unsigned char byte) const;
  std::uint32_t step(std::uint32_t state, unsigned char byte) const;
  void walk(const std::vector<std::string_view>& texts, std::size_t from, std::size_t to,
            batch& found) const;
  bool advance(lane& l, text_feed& feed, batch& found) const;
  void take(hit h, std::vector<std::uint32_t>& holder);
  std::uint32_t unheld_at_or_above(std::uint32_t state);
  std::uint32_t pattern_at(std::uint32_t state) const;

  // A state of the trie: the label of the edge into it, and where its
  // children begin, as an offset from the base of its run of 64 states.
  // Its children run to the next state's first, by rising label; finding
  // a child reads the children's labels, and with them the offsets that
  // the next step needs.
  struct node {
    unsigned char label, offset_low, offset_high;
  };

  // The states in breadth-first order, the root first, and one more whose
  // offset closes the last state's children.
  std::vector<node> nodes_;
  std::vector<std::uint32_t> child_base_;
  // Each byte's class: 0 for the bytes of no pattern, then one for each
  // byte of the patterns, rising; a row of full steps has one for each
  // class.
  std::array<std::uint16_t, 256> class_of_{};
  std::uint32_t row_width_ = 1;
  // The full steps from the states up to full_states_, a row for each,
  // where they fail too: most steps of a walk fail back to a state near
  // the root. The root and the states one byte deep first, then the next
  // states in breadth-first order, as room allows.
  std::vector<std::uint32_t> full_steps_;
  std::uint32_t full_states_ = 0;
  sparse_values fail_;  // each state's failure link, where it is not the root
  // use::first_inside: the lowest pattern that ends at the state or on its
  // failure chain, where one does.
  sparse_values lowest_;
  // use::holders: whether a pattern may still lack a holder at the state
  // or on its failure chain (cleared once all there have one), and the
  // nearest state at or above on that chain whose pattern has no holder
  // yet (or the root), shortened as holders are found.
  std::vector<bool> output_;
  std::vector<std::uint32_t> link_;
  // The states that spell a pattern's text, rising, with that pattern
  // (the lowest index of the text).
  std::vector<std::uint32_t> ending_states_, ending_patterns_;
  std::vector<std::uint32_t> state_of_;  // use::holders: for each pattern, the state that spells it
};

}  // namespace kavrel::check
