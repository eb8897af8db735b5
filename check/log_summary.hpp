// log [FILE]: a summary of an access log.
#pragma once

#include "check/command_line.hpp"
#include "check/command_output.hpp"

namespace kavrel::check {

// Status 0 when every line is in the log's format, 1 when some are not, 2
// when the log cannot be read.
command_output run_log_command(const options& o);

}  // namespace kavrel::check
