// kavrel-check: --map LIVE=CANDIDATE, the paths of a copy of a site read
// in place of the live ones.
#include "check/common/path_map.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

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

namespace {

// Links followed in one path at most, as the kernel follows them.
constexpr int most_links = 40;

// `path` in the candidate's place when it lies under LIVE.
std::string placed_in_candidate(std::string_view path) {
  const path_map& map = the_map();
  if (!path.starts_with(map.live)) return std::string(path);
  // Below "/" the whole path is the rest: its slash stays behind the
  // candidate.
  std::string_view rest = map.live == "/" ? path : path.substr(map.live.size());
  if (!rest.empty() && !rest.starts_with('/')) return std::string(path);
  if (map.candidate == "/") return rest.empty() ? "/" : std::string(rest);
  return map.candidate + std::string(rest);
}

// The next part of `rest` (between slashes), taken off its front.
std::string next_part(std::string& rest) {
  std::size_t start = rest.find_first_not_of('/');
  if (start == std::string::npos) start = rest.size();
  std::size_t end = std::min(rest.find('/', start), rest.size());
  std::string part = rest.substr(start, end - start);
  rest.erase(0, end);
  return part;
}

// The link at `path` (in the live tree, read where the copy holds it), if
// it is one: its target.
std::optional<std::string> link_at(const std::string& path) {
  std::string placed = placed_in_candidate(path);
  struct stat st;
  if (lstat(placed.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::string target(PATH_MAX, '\0');
  ssize_t n = readlink(placed.c_str(), target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Takes a "." or ".." part into the parts resolved; false for any other.
bool took_dots(const std::string& part, std::string& done) {
  if (part == "..") done.erase(std::min(done.rfind('/'), done.size()));
  return part == "." || part == "..";
}

// The absolute `path` with its links followed as the request program
// would follow them once the copy is live: each part looked at where the
// copy holds it, and a link's target taken in the live tree, so that a
// link into LIVE (as cp -a and rsync keep them) names the copy's file.
// The walk stops at the first part that is missing; none after too many
// links.
std::optional<std::string> resolved_as_live(std::string_view path) {
  std::string done;  // the parts resolved, each behind a slash
  std::string rest(path);
  for (int links = 0;;) {
    std::string part = next_part(rest);
    if (part.empty()) break;
    if (took_dots(part, done)) continue;
    std::string next = done;
    next.append("/").append(part);
    std::optional<std::string> target = link_at(next);
    if (!target) {
      done = std::move(next);
      continue;
    }
    if (++links > most_links) return std::nullopt;
    if (target->starts_with('/')) done.clear();
    rest.insert(0, target->append("/"));
  }
  return done.empty() ? "/" : done;
}

}  // namespace

std::string mapped_path(std::string_view path) {
  if (!the_map().followed) return std::string(path);
  if (!path.starts_with('/')) return placed_in_candidate(path);
  std::optional<std::string> resolved = resolved_as_live(path);
  return placed_in_candidate(resolved ? *resolved : std::string(path));
}

}  // namespace kavrel::check
