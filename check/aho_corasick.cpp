#include "check/aho_corasick.hpp"

#include <algorithm>
#include <numeric>

namespace kavrel::check {

namespace {

// The patterns of one state of the trie being built: a run of the texts
// in sorted order that share its first `depth` bytes.
struct text_run {
  std::uint32_t first, end;
};

// The indices of the texts that are not empty, by text and then by index.
std::vector<std::uint32_t> sorted_order(const std::vector<std::string_view>& texts) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    int c = texts[a].compare(texts[b]);
    return c < 0 || (c == 0 && a < b);
  });
  return order;
}

// The states of the trie, the root and one for each distinct prefix: each
// text in sorted order adds those it does not share with the one before.
// Known before, so that the states take no more room than they need.
std::size_t distinct_prefixes(const std::vector<std::string_view>& texts,
                              const std::vector<std::uint32_t>& order) {
  std::size_t count = 1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    std::string_view text = texts[order[k]];
    std::size_t common = 0;
    if (k > 0) {
      std::string_view before = texts[order[k - 1]];
      auto differ = std::mismatch(text.begin(), text.end(), before.begin(), before.end());
      common = static_cast<std::size_t>(differ.first - text.begin());
    }
    count += text.size() - common;
  }
  return count;
}

}  // namespace

aho_corasick::aho_corasick(const std::vector<std::string_view>& texts, use purpose) {
  build_trie(texts);
  link_states(purpose);
}

// The trie, level by level from the texts in sorted order: the texts of a
// state that go on form runs by their next byte, one run a child.
void aho_corasick::build_trie(const std::vector<std::string_view>& texts) {
  std::vector<std::uint32_t> order = sorted_order(texts);
  states_.reserve(distinct_prefixes(texts, order) + 1);
  first_of_.resize(texts.size());
  std::iota(first_of_.begin(), first_of_.end(), 0);
  state_of_.assign(texts.size(), none);
  std::fill(std::begin(root_children_), std::end(root_children_), none);
  states_.push_back({0, 0, none, 0});
  std::vector<text_run> level{{0, static_cast<std::uint32_t>(order.size())}}, next;
  std::uint32_t at = 0;  // the state whose children come next
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (text_run run : level) {
      std::uint32_t state = at++;
      states_[state].first_child = static_cast<std::uint32_t>(states_.size());
      std::uint32_t k = run.first;
      // The texts that end here come first; the lowest index stands for
      // them all.
      while (k < run.end && texts[order[k]].size() == depth) {
        first_of_[order[k]] = order[run.first];
        state_of_[order[k]] = state;
        ++k;
      }
      if (k > run.first) {
        states_[state].link = order[run.first];
        ending_states_.push_back(state);
        ending_patterns_.push_back(order[run.first]);
      }
      while (k < run.end) {
        auto byte = static_cast<unsigned char>(texts[order[k]][depth]);
        std::uint32_t end = k + 1;
        while (end < run.end && static_cast<unsigned char>(texts[order[end]][depth]) == byte) {
          ++end;
        }
        if (state == 0) root_children_[byte] = static_cast<std::uint32_t>(states_.size());
        states_.push_back({0, 0, none, byte});
        next.push_back({k, end});
        k = end;
      }
    }
    level.swap(next);
  }
  states_.push_back({static_cast<std::uint32_t>(states_.size()), 0, none, 0});
  ends_.assign(states_.size(), false);
  for (std::uint32_t s : ending_states_) ends_[s] = true;
}

std::uint32_t aho_corasick::child(std::uint32_t state, unsigned char byte) const {
  if (state == 0) return root_children_[byte];
  for (std::uint32_t c = states_[state].first_child; c < states_[state + 1].first_child; ++c) {
    if (states_[c].label >= byte) return states_[c].label == byte ? c : none;
  }
  return none;
}

std::uint32_t aho_corasick::step(std::uint32_t state, unsigned char byte) const {
  for (;;) {
    std::uint32_t next = child(state, byte);
    if (next != none) return next;
    if (state == 0) return 0;
    state = states_[state].fail;
  }
}

// Failure links in breadth-first order: a state's failure lies on a lower
// level, so it is linked before the state is.
void aho_corasick::link_states(use purpose) {
  if (purpose == use::holders) states_[0].link = 0;
  for (std::uint32_t parent = 0; parent + 1 < states_.size(); ++parent) {
    for (std::uint32_t c = states_[parent].first_child; c < states_[parent + 1].first_child; ++c) {
      std::uint32_t f = parent == 0 ? 0 : step(states_[parent].fail, states_[c].label);
      states_[c].fail = f;
      if (purpose == use::first_inside) {
        states_[c].link = std::min(states_[c].link, states_[f].link);
      } else {
        states_[c].link = ends_[c] ? c : states_[f].link;
      }
    }
  }
}

std::uint32_t aho_corasick::first_inside(std::string_view text) const {
  std::uint32_t state = 0, best = none;
  for (char c : text) {
    state = step(state, static_cast<unsigned char>(c));
    best = std::min(best, states_[state].link);
  }
  return best;
}

std::uint32_t aho_corasick::pattern_at(std::uint32_t state) const {
  auto at = std::lower_bound(ending_states_.begin(), ending_states_.end(), state);
  return ending_patterns_[static_cast<std::size_t>(at - ending_states_.begin())];
}

// The nearest state at or above `state` on its failure chain whose
// pattern has no holder yet, or the root; the chain walked is shortened
// to point there.
std::uint32_t aho_corasick::unheld_at_or_above(std::uint32_t state) {
  std::uint32_t top = state;
  while (top != 0 && states_[top].link != top) top = states_[top].link;
  while (state != top) {
    std::uint32_t up = states_[state].link;
    states_[state].link = top;
    state = up;
  }
  return top;
}

std::vector<std::uint32_t> aho_corasick::holders(const std::vector<std::string_view>& texts) {
  std::vector<std::uint32_t> holder(texts.size(), none);
  for (std::uint32_t q = 0; q < texts.size(); ++q) {
    std::uint32_t state = 0;
    for (char c : texts[q]) {
      state = step(state, static_cast<unsigned char>(c));
      if (states_[state].link == 0) continue;  // no pattern ends here or on the chain
      std::uint32_t s = unheld_at_or_above(state);
      // A text never holds itself: only at its last byte can the state
      // spell it.
      if (s != 0 && s == state_of_[q]) s = unheld_at_or_above(states_[s].fail);
      while (s != 0) {
        holder[pattern_at(s)] = q;
        states_[s].link = states_[s].fail;
        s = unheld_at_or_above(s);
      }
    }
  }
  return holder;
}

}  // namespace kavrel::check
