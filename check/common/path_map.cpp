// kavrel-check: --map LIVE=CANDIDATE, the paths of a copy of a site read
// in place of the live ones.
#include "check/common/path_map.hpp"

#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// --map LIVE=CANDIDATE, and whether it is followed now.
struct path_map {
  std::string live, candidate;
  bool followed = false;
};

path_map& the_map() {
  static path_map map;
  return map;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

void set_path_map(const std::string& live, const std::string& candidate) {
  the_map() = {without_trailing_slashes(live), without_trailing_slashes(candidate), false};
}

void follow_path_map(bool followed) {
  the_map().followed = followed && !the_map().live.empty();
}

bool path_map_followed() {
  return the_map().followed;
}

std::string map_text() {
  return "files under " + quoted(the_map().live) + " read from " + quoted(the_map().candidate);
}

std::string mapped_path(std::string_view path) {
  const path_map& map = the_map();
  if (!map.followed || !path.starts_with(map.live)) return std::string(path);
  // Below "/" the whole path is the rest: its slash stays behind the
  // candidate.
  std::string_view rest = map.live == "/" ? path : path.substr(map.live.size());
  if (!rest.empty() && !rest.starts_with('/')) return std::string(path);
  if (map.candidate == "/") return rest.empty() ? "/" : std::string(rest);
  return map.candidate + std::string(rest);
}

}  // namespace kavrel::check
