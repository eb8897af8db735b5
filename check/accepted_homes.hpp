// The accepted homes file: entries that can never be accepted, and whether
// the home being checked is one of them.
#pragma once

#include <optional>
#include <string>

#include "check/report.hpp"

namespace kavrel::check {

struct home_facts {
  std::optional<std::string> home;  // the home being checked, if any
  bool accepted = false;
};

// Reports each entry of the accepted homes file over 231 bytes, and a home that
// is given but not accepted.
home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r);

}  // namespace kavrel::check
