// The default command: the rules of a start-up file, the files they name,
// and every error and warning about them.
#pragma once

#include "check/command_line.hpp"
#include "check/command_output.hpp"

namespace kavrel::check {

command_output run_check_command(const options& o);

}  // namespace kavrel::check
