// kavrel-check log [FILE...]: the summary of the access logs in words or
// as JSON, and with --html a page of them.
#pragma once

#include "base/streams.hpp"
#include "check/common/options.hpp"

namespace kavrel::check {

// log [FILE]; with --html, also a page of the log: a chart of granted and
// denied requests per hour or per day, the requests by key and the clients
// denied most.
int run_log_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
