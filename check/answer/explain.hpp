// kavrel-check explain KEY CLIENT: the road of one request told in words
// or as JSON.
#pragma once

#include <string>

#include "base/streams.hpp"
#include "check/answer/request.hpp"
#include "check/common/options.hpp"
#include "check/common/report.hpp"
#include "check/lint/candidate.hpp"

namespace kavrel::check {

// The log line of the decision as the request program puts it together,
// with "<date>" for the date and without its line feed.
std::string log_line_text(const explanation& e);

// The files of the road of a copy of a site looked at without a map, each
// that lies outside the copy warned of by `outside`: the request program
// reads the default start-up file for a home it does not accept, and the
// files that file's rule names.
void warn_outside_road(outside_candidate& outside, const explanation& e, report& r);

// Status 0 when the request is granted, 1 when denied, 2 when it ends
// with an error page.
// With --as, errors for the files the user cannot read or write.
int run_explain_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
