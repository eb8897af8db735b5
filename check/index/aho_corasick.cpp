// kavrel-check: the Aho-Corasick automaton of a users file's patterns,
// built as a packed trie with its failure links.
#include "check/index/aho_corasick.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/invariant.hpp"

namespace kavrel::check {

namespace {

// The first eight bytes of `text` from `from`, the first the highest,
// zeros past its end: keys that differ order the texts as their bytes do.
std::uint64_t key_word(std::string_view text, std::size_t from) {
  std::uint64_t word = 0;
  for (std::size_t k = from; k < from + 8; ++k) {
    word = word << 8 | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0U);
  }
  return word;
}

struct sort_key {
  std::uint64_t high, low;  // the text's first sixteen bytes
  std::uint32_t index;
};

// The indices of the texts that are not empty, by text and then by index:
// by the first sixteen bytes, read once, and the whole texts only where
// those agree.
std::vector<std::uint32_t> sorted_order(const std::vector<std::string_view>& texts) {
  std::vector<sort_key> keys;
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].empty()) keys.push_back({key_word(texts[i], 0), key_word(texts[i], 8), i});
  }
  std::sort(keys.begin(), keys.end(), [&](const sort_key& a, const sort_key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    int c = texts[a.index].compare(texts[b.index]);
    return c < 0 || (c == 0 && a.index < b.index);
  });
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].index;
  return order;
}

// The states a text passes walked side by side with others: while one
// waits for memory, the others go on.
constexpr std::size_t lanes = 32;
// The texts walked before the holders found in them are taken.
constexpr std::size_t batch_texts = 4096;

}  // namespace

// The texts that are not empty in sorted order, copied together, so that
// the trie is built reading them in order.
struct aho_corasick::sorted_texts {
  std::string bytes;
  std::vector<std::uint32_t> starts{0};  // and one past the last
  std::vector<std::uint32_t> index;      // of each text among those given

  explicit sorted_texts(const std::vector<std::string_view>& texts) : index(sorted_order(texts)) {
    std::size_t total = 0;
    for (std::uint32_t i : index) total += texts[i].size();
    bytes.reserve(total);
    starts.reserve(index.size() + 1);
    for (std::uint32_t i : index) {
      bytes.append(texts[i]);
      starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    }
  }
  std::size_t size() const { return index.size(); }
  // The distinct prefixes of the texts, the empty one too: each text adds
  // those it does not share with the one before.
  std::size_t prefixes() const {
    std::size_t count = 1;
    for (std::size_t k = 0; k < size(); ++k) {
      std::size_t common = 0;
      while (k > 0 && common < length(k) && common < length(k - 1) &&
             at(k, common) == at(k - 1, common)) {
        ++common;
      }
      count += length(k) - common;
    }
    return count;
  }
  std::size_t length(std::size_t k) const { return starts[k + 1] - starts[k]; }
  unsigned char at(std::size_t k, std::size_t depth) const {
    return static_cast<unsigned char>(bytes[starts[k] + depth]);
  }
};

namespace {

// The end of the run of texts from `k` on, before `end`, whose byte at
// `depth` is that of text k. The texts from k to `end` share their first
// `depth` bytes and are longer, so in sorted order their bytes at `depth`
// rise: the run is found by steps that double and then halve, in time
// logarithmic in its length (a long run of texts that go on alike is
// passed at once).
template <typename Sorted>
std::uint32_t same_byte_end(const Sorted& sorted, std::uint32_t k, std::uint32_t end,
                            std::size_t depth) {
  unsigned char byte = sorted.at(k, depth);
  std::uint32_t low = k + 1, stride = 1;  // the texts before low have the byte
  while (stride <= end - low && sorted.at(low + stride - 1, depth) == byte) {
    low += stride;
    stride *= 2;
  }
  std::uint32_t high = stride <= end - low ? low + stride - 1 : end;  // high has not
  while (low < high) {
    std::uint32_t middle = low + (high - low) / 2;
    if (sorted.at(middle, depth) == byte) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

aho_corasick::aho_corasick(const std::vector<std::string_view>& texts, use purpose) {
  build_trie(texts, purpose);
  link_states(purpose);
  if (purpose == use::holders) add_full_steps();
}

void aho_corasick::set_first_child(std::uint32_t state, std::size_t child) {
  if (state % 64 == 0) child_base_.push_back(static_cast<std::uint32_t>(child));
  // Below 64 * 256: a state has at most 256 children.
  std::size_t offset = child - child_base_.back();
  KAVREL_INVARIANT(state < nodes_.size() && offset <= 0xFFFF);
  nodes_[state].offset_low = static_cast<unsigned char>(offset % 256);
  nodes_[state].offset_high = static_cast<unsigned char>(offset / 256);
}

// The trie, level by level from the texts in sorted order: the texts of a
// state that go on form runs by their next byte, one run a child.
void aho_corasick::build_trie(const std::vector<std::string_view>& texts, use purpose) {
  sorted_texts sorted(texts);
  if (purpose == use::holders) state_of_.assign(texts.size(), none);
  nodes_.reserve(sorted.prefixes() + 1);
  nodes_.push_back({0, 0, 0});
  std::vector<text_run> level{{0, static_cast<std::uint32_t>(sorted.size())}}, next;
  std::uint32_t at = 0;  // the state whose children come next
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (text_run run : level) add_children(sorted, at++, run, depth, next);
    level.swap(next);
  }
  nodes_.push_back({0, 0, 0});
  set_first_child(at, at);
  set_byte_classes(sorted.bytes);
  set_shallow_steps();
}

// The bytes of no text share class 0, whose step from every state is the
// root; the others get 1, 2, ... in rising order, so that a row of full
// steps is as wide as the texts' alphabet and not 256.
void aho_corasick::set_byte_classes(std::string_view bytes) {
  std::array<bool, 256> seen{};
  for (char c : bytes) seen[static_cast<unsigned char>(c)] = true;
  row_width_ = 1;
  for (std::size_t b = 0; b < 256; ++b) {
    class_of_[b] = static_cast<std::uint16_t>(seen[b] ? row_width_++ : 0);
  }
}

// Rows of full steps for the states [first, last], which follow every
// state that fails to them: a state's steps are those of its failure but
// where it has a child.
void aho_corasick::set_full_steps(std::uint32_t first, std::uint32_t last) {
  full_steps_.resize(std::size_t{row_width_} * (last + 1));
  for (std::uint32_t state = first; state <= last; ++state) {
    std::uint32_t* steps = &full_steps_[std::size_t{row_width_} * state];
    if (state > 0) {
      std::copy_n(&full_steps_[std::size_t{row_width_} * fail(state)], row_width_, steps);
    }
    for (std::uint32_t c = first_child(state), end = first_child(state + 1); c < end; ++c) {
      steps[class_of_[nodes_[c].label]] = c;
    }
  }
  full_states_ = last;
}

// Once the failure links are set, rows for as many states as room of four
// bytes a state gives: over a small alphabet most steps of a walk end in
// them. Only for the lint's search, whose automaton holds the patterns
// that may lie inside another and lives for one walk: a users file's
// index holds every pattern, for the whole run, at three bytes a state.
void aho_corasick::add_full_steps() {
  std::uint32_t rows = states() / row_width_;
  if (rows > full_states_ + 1) set_full_steps(full_states_ + 1, rows - 1);
}

// A step from the root goes to a child or stays; one from a state one byte
// deep, whose failure is the root, goes to its child or as from the root.
// The states one byte deep get their steps at once (the failure links are
// found through them) in an automaton with room of four bytes a state for
// their rows: a small automaton, of which a run may keep many, stays small.
void aho_corasick::set_shallow_steps() {
  std::uint32_t one_byte_deep = first_child(1) - 1;
  bool room = std::size_t{row_width_} * (one_byte_deep + 1) <= states();
  set_full_steps(0, room ? one_byte_deep : 0);
}

// The children of the state that `run` reaches at `depth`; the texts that
// end there come first, and the lowest index stands for them all.
void aho_corasick::add_children(const sorted_texts& sorted, std::uint32_t state, text_run run,
                                std::size_t depth, std::vector<text_run>& next) {
  set_first_child(state, nodes_.size());
  std::uint32_t k = run.first;
  for (; k < run.end && sorted.length(k) == depth; ++k) {
    if (!state_of_.empty()) state_of_[sorted.index[k]] = state;
  }
  if (k > run.first) {
    ending_states_.push_back(state);
    ending_patterns_.push_back(sorted.index[run.first]);
  }
  while (k < run.end) {
    unsigned char byte = sorted.at(k, depth);
    std::uint32_t end = same_byte_end(sorted, k, run.end, depth);
    nodes_.push_back({byte, 0, 0});
    next.push_back({k, end});
    k = end;
  }
}

std::uint32_t aho_corasick::child(std::uint32_t state, unsigned char byte) const {
  for (std::uint32_t c = first_child(state), end = first_child(state + 1); c < end; ++c) {
    if (nodes_[c].label >= byte) return nodes_[c].label == byte ? c : none;
  }
  return none;
}

std::uint32_t aho_corasick::step(std::uint32_t state, unsigned char byte) const {
  std::uint32_t byte_class = class_of_[byte];
  if (byte_class == 0) return 0;
  while (state > full_states_) {
    std::uint32_t next = child(state, byte);
    if (next != none) return next;
    state = fail(state);
  }
  return full_steps_[std::size_t{row_width_} * state + byte_class];
}

// Failure links in breadth-first order: a state's failure lies on a lower
// level, so it is linked before the state is. The children of the states
// in order are the states in order, so each state's links are set in
// rising order.
void aho_corasick::link_states(use purpose) {
  std::uint32_t states = this->states();
  if (purpose == use::holders) {
    link_.assign(states, 0);
    output_.assign(states, false);
  }
  std::size_t next_end = 0;  // into ending_states_
  for (std::uint32_t parent = 0; parent < states; ++parent) {
    for (std::uint32_t c = first_child(parent), end = first_child(parent + 1); c < end; ++c) {
      std::uint32_t f = parent == 0 ? 0 : step(fail(parent), nodes_[c].label);
      if (f != 0) fail_.set(c, f);
      std::uint32_t own = none;
      if (next_end < ending_states_.size() && ending_states_[next_end] == c) {
        own = ending_patterns_[next_end++];
      }
      link_state(c, f, own, purpose);
    }
  }
  fail_.finish();
  lowest_.finish();
}

// The output of `state` from its own pattern (none when none ends there)
// and that of its failure.
void aho_corasick::link_state(std::uint32_t state, std::uint32_t fail, std::uint32_t own,
                              use purpose) {
  if (purpose == use::first_inside) {
    std::uint32_t lowest = std::min(own, lowest_.get(fail, none));
    if (lowest != none) lowest_.set(state, lowest);
  } else {
    link_[state] = own != none ? state : link_[fail];
    output_[state] = link_[state] != 0;
  }
}

std::uint32_t aho_corasick::first_inside(std::string_view text) const {
  std::uint32_t state = 0, best = none;
  for (char c : text) {
    state = step(state, static_cast<unsigned char>(c));
    best = std::min(best, lowest_.get(state, none));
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
  while (top != 0 && link_[top] != top) top = link_[top];
  while (state != top) {
    std::uint32_t up = link_[state];
    link_[state] = top;
    state = up;
  }
  return top;
}

// The steps of a batch of texts that reached a state with a pattern on its
// chain, kept in the list of the lane that walked them: a lane walks its
// texts one after another, so the steps of a text lie together, in order.
struct aho_corasick::batch {
  struct span {
    std::uint32_t list, begin, end;
  };
  std::array<std::vector<std::uint32_t>, lanes> states;
  std::vector<span> spans;  // of each text of the batch, from its first
};

// A text being walked, how far, the state reached, and the list of steps
// the lane keeps.
struct aho_corasick::lane {
  std::uint32_t text, at, state, list;
};

// The texts [from, to) not yet walked, given to lanes in order; empty
// texts are passed over. Where the steps of each text begin is noted as
// it is given.
struct aho_corasick::text_feed {
  const std::vector<std::string_view>& texts;
  std::size_t from, next, to;

  bool start(lane& l, batch& found) {
    while (next < to && texts[next].empty()) ++next;
    if (next == to) return false;
    l = {static_cast<std::uint32_t>(next++), 0, 0, l.list};
    auto begin = static_cast<std::uint32_t>(found.states[l.list].size());
    found.spans[l.text - from] = {l.list, begin, begin};
    return true;
  }
};

// Takes the lane one byte on, and gathers the step when it reaches a
// state whose chain may hold a pattern without a holder; at the end of its
// text, the lane takes the next. False when there is none.
bool aho_corasick::advance(lane& l, text_feed& feed, batch& found) const {
  std::string_view text = feed.texts[l.text];
  l.state = step(l.state, static_cast<unsigned char>(text[l.at]));
  // The children the lane reads next, fetched while the others step.
  __builtin_prefetch(&nodes_[first_child(l.state)]);
  std::vector<std::uint32_t>& list = found.states[l.list];
  if (output_[l.state]) list.push_back(l.state);
  if (++l.at < text.size()) return true;
  found.spans[l.text - feed.from].end = static_cast<std::uint32_t>(list.size());
  return feed.start(l, found);
}

// Walks the texts [from, to) through the automaton, `lanes` of them side
// by side, gathering the steps that may find patterns. Which steps those
// are changes only as holders are found; what they find changes too, so
// they are taken after.
void aho_corasick::walk(const std::vector<std::string_view>& texts, std::size_t from,
                        std::size_t to, batch& found) const {
  text_feed feed{texts, from, from, to};
  found.spans.assign(to - from, {});
  for (std::vector<std::uint32_t>& list : found.states) list.clear();
  std::array<lane, lanes> lane_of{};
  for (std::size_t k = 0; k < lanes; ++k) lane_of[k].list = static_cast<std::uint32_t>(k);
  std::size_t live = 0;
  while (live < lanes && feed.start(lane_of[live], found)) ++live;
  while (live > 0) {
    for (std::size_t k = 0; k < live;) {
      if (advance(lane_of[k], feed, found)) {
        ++k;
      } else {
        lane_of[k] = lane_of[--live];
      }
    }
  }
}

// Every pattern that the step finds without a holder gets the step's text
// as its holder, but the text's own pattern: a text never holds itself,
// and only at its last byte can the state spell it. Once every pattern on
// the state's chain has its holder, later steps into the state are not
// gathered.
void aho_corasick::take(hit h, std::vector<std::uint32_t>& holder) {
  if (!output_[h.state]) return;  // cleared since the step was gathered
  std::uint32_t s = unheld_at_or_above(h.state);
  if (s != 0 && s == state_of_[h.text]) s = unheld_at_or_above(fail(s));
  while (s != 0) {
    holder[pattern_at(s)] = h.text;
    link_[s] = fail(s);
    s = unheld_at_or_above(s);
  }
  if (unheld_at_or_above(h.state) == 0) output_[h.state] = false;
}

std::vector<std::uint32_t> aho_corasick::holders(const std::vector<std::string_view>& texts) {
  std::vector<std::uint32_t> holder(texts.size(), none);
  batch found;
  for (std::size_t from = 0; from < texts.size(); from += batch_texts) {
    std::size_t to = std::min(texts.size(), from + batch_texts);
    walk(texts, from, to, found);
    for (std::size_t t = from; t < to; ++t) {
      const batch::span& span = found.spans[t - from];
      const std::vector<std::uint32_t>& list = found.states[span.list];
      for (std::uint32_t k = span.begin; k < span.end; ++k) {
        take({static_cast<std::uint32_t>(t), list[k]}, holder);
      }
    }
  }
  return holder;
}

}  // namespace kavrel::check
