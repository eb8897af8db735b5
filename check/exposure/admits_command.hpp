// kavrel-check admits [USERS-FILE...] [--key KEY]: whom each pattern of the
// users files admits, and each file's patterns together.
#pragma once

#include <string>
#include <vector>

#include "base/streams.hpp"
#include "check/common/options.hpp"
#include "check/common/report.hpp"

namespace kavrel::check {

// The users file of each rule of the start-up file of the home of `o` (or
// of the default location), each once, in the order of the rules.
std::vector<std::string> rules_users_files(const options& o, report& r);

// Status 0 when every users file is read, 2 when one cannot be (or the
// rule of --key is not found).
int run_admits_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
