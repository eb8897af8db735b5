// explain KEY CLIENT: the road a request with that key from that client
// takes, told step by step.
#pragma once

#include "check/command_line.hpp"
#include "check/command_output.hpp"

namespace kavrel::check {

// Status 0 when the request is granted, 1 when denied, 2 when it ends
// with an error page.
command_output run_explain_command(const options& o);

}  // namespace kavrel::check
