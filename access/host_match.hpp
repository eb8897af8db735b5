// Deciding from the client's host name or address and the users file.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "access/tokens.hpp"
#include "base/rooms.hpp"
#include "base/streams.hpp"

namespace kavrel {

enum class access_decision { denied, granted };

// REMOTE_HOST when defined (even empty), otherwise REMOTE_ADDR.
extern identity_text remote_identity;

// Sets remote_identity from the environment.
void choose_remote_identity();

// Whether any pattern can grant the identity: a cut identity could be
// granted by a pattern that does not hold the real one, and an empty one
// matches nothing.
bool identity_can_match(const identity_text& identity);

// The pattern that granted: its first bytes (a pattern that holds the
// identity may be longer than any identity), the size of its whole text
// and its line.
struct granting_pattern {
  identity_text head;        // over-long when the pattern is longer than its room
  std::size_t size = 0;      // of the whole pattern, up to its first zero byte
  std::size_t line = 0;      // counted only when the matcher counts lines
  bool in_identity = false;  // the identity holds the pattern (else the reverse)
};

// What the matching of a users file found.
struct users_match {
  access_decision decision = access_decision::denied;
  std::optional<granting_pattern> pattern;  // set when granted
  int read_error = 0;                       // errno of a read that failed before a pattern matched
};

// Matches `identity` against the patterns read from `in`, in order: granted
// at the first that and the identity contain one another. The identity must
// be one that can match (identity_can_match).
users_match match_users_file(in_stream& in, std::string_view identity,
                             line_counting lines = line_counting::off);

// Phase 3: granted when a pattern of the users file and remote_identity
// contain one another. An over-long identity, an empty one and a users file
// that cannot be opened are denied.
access_decision decide_access();

// Position of the first occurrence of t in s; -1 when there is none or
// either text is empty.
long find_substring(std::string_view s, std::string_view t);

// Whether the pattern and the identity contain one another.
bool pattern_matches(std::string_view identity, std::string_view pattern);

namespace detail {

// Looks for the identity in a text handed over in pieces, so that a pattern
// of any length is searched without being held: a pattern longer than the
// identity can grant only by holding it. Knuth-Morris-Pratt over the
// identity, which is at most identity_room bytes.
class identity_search {
 public:
  // `identity` must not be empty, and must outlive the search.
  explicit identity_search(std::string_view identity);

  // Starts over, for a new text.
  void restart() {
    matched_ = 0;
    found_ = false;
  }
  // Takes the next piece of the text; true once the identity has occurred
  // in the text so far.
  bool feed(std::string_view piece);
  bool found() const { return found_; }

 private:
  std::string_view identity_;
  // fallback_[i]: the longest proper border of the identity's first i + 1
  // bytes.
  unsigned short fallback_[identity_room];
  std::size_t matched_ = 0;
  bool found_ = false;
};

}  // namespace detail

}  // namespace kavrel
