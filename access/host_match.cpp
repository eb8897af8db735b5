/*
 * Decides whether the client may have access, by comparing its host name or address with the
 * patterns of the users file. decide_access() drives it: it fills remote_identity, which the log
 * line shows later, turns away an identity that cannot match, then streams the file through
 * match_users_file(), which stops at the first pattern that grants. A step that fails on the way
 * there leaves the answer at denied.
 */
#include "access/host_match.hpp"

#include <cerrno>
#include <cstdlib>

#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/invariant.hpp"
#include "base/streams.hpp"
#include "base/sys.hpp"

namespace kavrel {

constinit identity_text remote_identity;

void choose_remote_identity() {
  const char* identity = std::getenv("REMOTE_HOST");
  // Only an unset REMOTE_HOST falls through to the address. One that is set but empty stays the
  // identity, and identity_can_match() then refuses it.
  if (identity == nullptr) identity = std::getenv("REMOTE_ADDR");
  if (identity == nullptr) identity = "";
  remote_identity.assign(identity);
}

long find_substring(std::string_view s, std::string_view t) {
  // std::string_view::find() reports an empty text at position 0, so without this test an empty
  // identity would match every pattern.
  if (s.empty() || t.empty()) return -1;
  std::size_t at = s.find(t);
  return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

bool pattern_matches(std::string_view identity, std::string_view pattern) {
  return find_substring(identity, pattern) >= 0 || find_substring(pattern, identity) >= 0;
}

bool identity_can_match(const identity_text& identity) {
  return !identity.overlong() && !identity.empty();
}

namespace detail {

// Builds the table in one pass: border is the length of the prefix that also ends at byte i. For
// "abab" the entries are 0, 0, 1, 2.
identity_search::identity_search(std::string_view identity) : identity_(identity) {
  KAVREL_INVARIANT(!identity_.empty() && identity_.size() <= identity_room);
  fallback_[0] = 0;
  std::size_t border = 0;
  for (std::size_t i = 1; i < identity_.size(); ++i) {
    while (border > 0 && identity_[i] != identity_[border]) border = fallback_[border - 1];
    if (identity_[i] == identity_[border]) ++border;
    fallback_[i] = static_cast<unsigned short>(border);
  }
}

// matched_ outlives the call, so an occurrence may span pieces. With "aab" and the pieces "aa" and
// "ab", the first leaves matched_ at 2; the next 'a' falls back to 1 and returns to 2, and 'b'
// completes it. Stopping once found_ is set keeps matched_ from indexing past the identity.
bool identity_search::feed(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size() && !found_; ++i) {
    while (matched_ > 0 && piece[i] != identity_[matched_]) matched_ = fallback_[matched_ - 1];
    if (piece[i] == identity_[matched_]) ++matched_;
    found_ = matched_ == identity_.size();
  }
  return found_;
}

}  // namespace detail

namespace {

// Reads the current token as the pattern, to its end but never held whole:
// its head and size, and a search for the identity over all of it.
void read_pattern(token_reader& patterns, granting_pattern& pattern,
                  detail::identity_search& holds_identity) {
  pattern.head.clear();
  holds_identity.restart();
  pattern.size = for_each_piece(patterns, [&](std::string_view piece) {
    pattern.head.append(piece);
    holds_identity.feed(piece);
  });
  KAVREL_INVARIANT(pattern.head.overlong() == (pattern.size > identity_room));
}

}  // namespace

users_match match_users_file(in_stream& in, std::string_view identity, line_counting lines) {
  users_match match;
  token_reader patterns(in, lines);
  detail::identity_search holds_identity(identity);
  granting_pattern pattern;
  while (patterns.next()) {
    pattern.line = lines == line_counting::on ? patterns.line() : 0;
    read_pattern(patterns, pattern, holds_identity);
    // A pattern longer than its head is longer than the identity too.
    pattern.in_identity =
        !pattern.head.overlong() && find_substring(identity, pattern.head.view()) >= 0;
    if (!pattern.in_identity && !holds_identity.found()) continue;
    match.decision = access_decision::granted;
    match.pattern = pattern;
    return match;
  }
  // A failed read ends the loop just as the end of the file does; only the stream can tell them
  // apart.
  if (in.failed()) match.read_error = errno;
  return match;
}

access_decision decide_access() {
  choose_remote_identity();
  if (!identity_can_match(remote_identity)) return access_decision::denied;
  int fd = open_path(users_path);
  if (fd < 0) return access_decision::denied;
  access_decision decision;
  {
    in_stream in(fd);
    decision = match_users_file(in, remote_identity.view()).decision;
  }
  close_fd(fd);
  return decision;
}

}  // namespace kavrel
