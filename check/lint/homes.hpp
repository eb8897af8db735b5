// kavrel-check: the accepted homes file: what the request program makes
// of a home, and the traps of the file's entries.
#pragma once

#include <optional>
#include <string>

#include "access/rule_lookup.hpp"
#include "check/common/report.hpp"

namespace kavrel::check {

// What the request program makes of the home: accepted, not accepted (the
// homes file lists it not, or is missing), or unreadable (the request ends
// at "Missing start-up file"); a homes file that would block is not opened.
home_answer home_lookup(const std::string& home, const char* homes_file);

// Whether home_lookup() accepts the home.
bool home_is_accepted(const std::string& home, const char* homes_file);

struct home_facts {
  std::optional<std::string> home;  // the home being checked, if any
  bool accepted = false;
};

// Reports the entries of the accepted homes file that are never accepted,
// relative, comment-like, repeated or not a folder, and a home that is
// given but not accepted.
home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r);

}  // namespace kavrel::check
