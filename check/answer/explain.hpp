// kavrel-check explain KEY CLIENT: the road of one request told in words
// or as JSON.
#pragma once

#include <string>

#include "base/streams.hpp"
#include "check/answer/request.hpp"
#include "check/common/options.hpp"

namespace kavrel::check {

// The log line of the decision as the request program puts it together,
// with "<date>" for the date and without its line feed.
std::string log_line_text(const explanation& e);

// Status 0 when the request is granted, 1 when denied, 2 when it ends
// with an error page.
// With --as, errors for the files the user cannot read or write.
int run_explain_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
