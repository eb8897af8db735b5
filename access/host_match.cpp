#include "access/host_match.hpp"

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

access_decision match_users_file(in_stream& in) {
  std::string scratch;
  std::string_view pattern;
  while (next_token(in, scratch, pattern)) {
    if (pattern_matches(remote_identity.view(), pattern)) return access_decision::granted;
  }
  return access_decision::denied;
}

access_decision decide_access() {
  choose_remote_identity();
  if (!identity_can_match(remote_identity)) return access_decision::denied;
  int fd = open_path(users_path);
  if (fd < 0) return access_decision::denied;
  access_decision decision;
  {
    in_stream in(fd);
    decision = match_users_file(in);
  }
  close_fd(fd);
  return decision;
}

}  // namespace kavrel
