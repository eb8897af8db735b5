#include "access/host_match.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/streams.hpp"
#include "base/sys.hpp"

namespace kavrel {

constinit identity_text remote_identity;

void choose_remote_identity() {
  const char* identity = std::getenv("REMOTE_HOST");
  if (identity == nullptr) identity = std::getenv("REMOTE_ADDR");
  if (identity == nullptr) identity = "";
  remote_identity.assign(identity);
}

long find_substring(std::string_view s, std::string_view t) {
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

users_match match_users_file(in_stream& in, std::string_view identity, line_counting lines) {
  users_match match;
  std::string scratch;
  std::string_view pattern;
  std::size_t line = 1;
  while (lines == line_counting::on ? next_token(in, scratch, pattern, line)
                                    : next_token(in, scratch, pattern)) {
    if (!pattern_matches(identity, pattern)) continue;
    match.decision = access_decision::granted;
    granting_pattern& granted = match.pattern.emplace();
    granted.head.assign(pattern);
    granted.size = pattern.size();
    granted.line = lines == line_counting::on ? line : 0;
    granted.in_identity = find_substring(identity, pattern) >= 0;
    return match;
  }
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
