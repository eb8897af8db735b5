// kavrel-check replay [LOG...]: every request of the logs decided again
// with the files as they are now, and the decisions that change.
#pragma once

#include "base/streams.hpp"
#include "check/common/options.hpp"

namespace kavrel::check {

int run_replay_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
