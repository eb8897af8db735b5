// kavrel-check --as USER: whether the web server's user can read and
// write what the request program needs, tried for real.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/rooms.hpp"
#include "check/common/report.hpp"

namespace kavrel::check {

// Whether the user (a name, or a uid such as 33) can read the accepted
// homes file, the start-up file and the files of the rules, and write the
// log (or create it in its folder), tried for real in a child that has
// taken on the user's identity. Without root rights the check can be
// made only as the user the check runs as, and otherwise says so. When
// every file passes, a line that says so.
// `errors`, when given, gets the errno of each try once the tries are
// made (0 when it works), in the order: the homes file, the start-up file,
// the rule files as given with repeats dropped, the log.
std::optional<std::string> check_as_user(const std::string& user, const std::string& homes_file,
                                         const path_text& start_up,
                                         const std::vector<std::string>& rule_files,
                                         const path_text& log, report& r,
                                         std::vector<int>* errors = nullptr);

}  // namespace kavrel::check
