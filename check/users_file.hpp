// Warnings about a users file: patterns that grant far more than they seem
// to, tokens that look like comments, and a file that denies everyone.
#pragma once

#include <cstddef>

#include "check/report.hpp"
#include "base/rooms.hpp"

namespace kavrel::check {

struct users_file_facts {
  bool readable = false;
  std::size_t patterns = 0;
};

// Reads the users file as the matching does and reports its traps. A file
// that cannot be opened or read is left to the check of the rule's files.
users_file_facts check_users_file(const path_text& path, report& r);

}  // namespace kavrel::check
