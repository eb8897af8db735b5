// kavrel-check: the index of a users file's patterns that decides a
// client as the core's matching does.
#include "check/index/pattern_index.hpp"

#include <algorithm>

#include "base/rooms.hpp"

namespace kavrel::check {

pattern_index::pattern_index(const char* path) {
  fault_ =
      read_tokens(path, whole_users_token,
                  [&](std::string_view text, std::size_t, std::size_t line) { add(text, line); });
  build();
}

pattern_index::pattern_index(const token_list& patterns) {
  fault_.opened = true;
  for (std::size_t i = 0; i < patterns.count(); ++i) add(patterns.head(i), patterns[i].line);
  build();
}

void pattern_index::add(std::string_view text, std::size_t line) {
  texts_.append(text);
  texts_.push_back('\0');
  starts_.push_back(static_cast<std::uint32_t>(texts_.size()));
  lines_.push_back(static_cast<std::uint32_t>(line));
}

void pattern_index::build() {
  texts_.shrink_to_fit();
  starts_.shrink_to_fit();
  lines_.shrink_to_fit();
  // The automaton first: the room it needs while it is built is given
  // back before the suffix array, the larger, takes its own.
  {
    std::vector<std::string_view> short_texts(count());
    for (std::size_t i = 0; i < count(); ++i) {
      if (size_of(i) <= identity_room) short_texts[i] = text_of(i);
    }
    inside_.emplace(short_texts, aho_corasick::use::first_inside);
  }
  holding_.emplace(texts_);
}

pattern_index::hit pattern_index::first_hit(std::string_view identity) const {
  std::uint32_t inside = inside_->first_inside(identity);
  std::uint32_t holder = aho_corasick::none;
  // The zero bytes between the texts are in no pattern: a client that holds
  // one is in none.
  if (identity.find('\0') == std::string_view::npos) {
    if (std::optional<std::size_t> at = holding_->first_occurrence(identity)) {
      auto next = std::upper_bound(starts_.begin(), starts_.end(), *at);
      holder = static_cast<std::uint32_t>(next - starts_.begin() - 1);
    }
  }
  return {std::min(inside, holder), inside <= holder};
}

std::optional<std::size_t> pattern_index::first_granting(std::string_view identity) const {
  if (identity.empty() || identity.size() > identity_room) return std::nullopt;
  hit first = first_hit(identity);
  if (first.pattern == aho_corasick::none) return std::nullopt;
  return first.pattern;
}

users_match pattern_index::decide(std::string_view identity) const {
  users_match match;
  if (identity.empty() || identity.size() > identity_room) return match;
  hit first = first_hit(identity);
  if (first.pattern == aho_corasick::none) {
    match.read_error = fault_.opened ? fault_.error : 0;
    return match;
  }
  granting_pattern pattern;
  pattern.head.assign(text_of(first.pattern));
  pattern.size = size_of(first.pattern);
  pattern.line = lines_[first.pattern];
  pattern.in_identity = first.inside;
  match.decision = access_decision::granted;
  match.pattern = pattern;
  return match;
}

}  // namespace kavrel::check
