// kavrel-check's default command: the accepted homes, the start-up file
// and the files of its rules checked, and the rules listed.
#pragma once

#include "base/streams.hpp"
#include "check/common/options.hpp"

namespace kavrel::check {

int run_check_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
