// kavrel-check: the accepted homes file walked by the core's reader: the
// traps of its entries, and what the request program makes of a home.
#pragma once

#include <optional>
#include <string>

#include "check/common/report.hpp"

namespace kavrel::check {

struct home_facts {
  std::optional<std::string> home;  // the home being checked, if any
  bool accepted = false;
};

// Reports the entries of the accepted homes file that are never accepted,
// relative, comment-like, repeated or not a folder, and a home that is
// given but not accepted. (The other commands look a home up with the
// core's look_up_home and is_accepted_home, whose opens kavrel-check
// guards: see common/core_opens.hpp.)
home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r);

}  // namespace kavrel::check
