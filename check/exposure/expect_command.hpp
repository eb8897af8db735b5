// kavrel-check expect FILE: a site's own expectations, lines "grant KEY
// CLIENT" and "deny KEY CLIENT", each checked against the answer the
// request program gives now (or, with --map, would give for the copy).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "check/common/options.hpp"

namespace kavrel::check {

struct expectation {
  std::size_t line = 0;
  bool grant = false;  // grant, else deny
  std::string key, client;
};

// The expectations of a file's text: blank lines and words from a "#" on
// are left out. A line of another shape is an error, by its line.
struct expectations_file {
  std::vector<expectation> lines;
  std::vector<std::pair<std::size_t, std::string>> errors;
};
expectations_file parse_expectations(std::string_view text);

// Status 0 when every expectation holds, 1 when one fails, 2 on errors
// (a file that cannot be read, a line of another shape).
int run_expect_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
