// kavrel-check: a copy of a site tried without --map: the files its rules
// name outside it are the live ones, read as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/rooms.hpp"
#include "check/common/options.hpp"
#include "check/common/report.hpp"

namespace kavrel::check {

// What a message is about: a file, and its line (0: the whole file).
struct place {
  std::string_view file;
  std::size_t line = 0;
};

// The files a command reads for a copy of a site (a home the homes file
// does not accept) given without --map: each that lies outside the copy
// is the live file itself, and is warned of once [outside-candidate], with
// the map that reads it from the copy.
class outside_candidate {
 public:
  // `reader` names the command in the warnings ("replay").
  outside_candidate(const options& o, bool candidate, std::string_view reader);
  // The file in `role` ("users file") of rule `rule` (0: of no rule),
  // named at `at`.
  void check(const path_text& path, std::string_view role, std::size_t rule, const place& at,
             report& r);
  // Whether a file was warned of.
  bool any() const { return !warned_.empty(); }

 private:
  std::string home_;
  std::string_view reader_;
  bool on_;
  std::unordered_set<std::string> warned_;
};

}  // namespace kavrel::check
