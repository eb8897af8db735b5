// The access log: one line for each request that reached a decision,
// appended to the file at log_path. The line's format is access/log_line.hpp.
#pragma once

#include "access/host_match.hpp"
#include "access/log_line.hpp"

namespace kavrel {

// Appends the line of the decision to the file at log_path, in one write.
// A log that cannot be opened costs the line and nothing else.
void write_access_log(access_decision decision);

}  // namespace kavrel
