// kavrel-check: whether the request program can write the access log, as
// it opens it for each request that reaches a decision.
#pragma once

#include <string>

#include "base/rooms.hpp"
#include "check/common/report.hpp"

namespace kavrel::check {

// Whether the log at `path` (the map followed) is a FIFO, whose open for
// writing waits until a process reads it.
bool log_is_fifo(const std::string& path);

// What a FIFO as the log does to the requests, after "is ".
std::string log_fifo_text();

// The log as the request program meets it: a FIFO holds every decided
// request (an error); a log that cannot be written or created, and a
// device, keep no line (a warning, unwritable-log), since every request
// is still answered. Unless `tried_as_user`, which tries the writing as
// the web server's user instead, it is tried as the user running
// kavrel-check.
void check_access_log(const path_text& log, bool tried_as_user, report& r);

}  // namespace kavrel::check
