// kavrel-check: a copy of a site tried without --map: the files its rules
// name outside it are the live ones, read as they are.
#include "check/lint/candidate.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// Paths warned of at most; the rest are counted in the status alone.
constexpr std::size_t warned_outside_paths = 20;

// The folder under which the copy holds a copy of `path`, if any.
std::optional<std::string> live_folder_of(const std::string& path, const std::string& copy) {
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    struct stat st;
    if (stat((copy + path.substr(slash)).c_str(), &st) == 0) return path.substr(0, slash);
  }
  return std::nullopt;
}

}  // namespace

outside_candidate::outside_candidate(const options& o, bool candidate, std::string_view reader)
    : home_(o.home.value_or("")), reader_(reader), on_(o.home && candidate && !o.map) {}

void outside_candidate::check(const path_text& file, std::string_view role, std::size_t rule,
                              const place& at, report& r) {
  std::string inside = home_.ends_with('/') ? home_ : home_ + "/";
  std::string path(file.view());
  if (!on_ || file.overlong() || !path.starts_with('/') || path.starts_with(inside) ||
      warned_.size() >= warned_outside_paths || !warned_.insert(path).second) {
    return;
  }
  std::string text = "the " + std::string(role) + " " + quoted(path);
  if (rule != 0) text += " of rule " + std::to_string(rule);
  text += " lies outside " + quoted(home_) + ": " + std::string(reader_) +
          " reads that file itself, not a copy of it";
  if (std::optional<std::string> live = live_folder_of(path, home_)) {
    text += "; --map " + shown(*live) + "=" + shown(home_) + " reads it as " +
            quoted(home_ + path.substr(live->size()));
  }
  r.warning(warning_code::outside_candidate, at.file, at.line, text);
}

}  // namespace kavrel::check
