// kavrel-check: tokens that look like comments (in other files) in the
// accepted homes file and the start-up file, which have none.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/common/token_list.hpp"

namespace kavrel::check {

// Whether the token begins like a comment in other files: '#', ';' or '//'.
bool looks_like_comment(std::string_view token);

// What an administrator may have meant as a comment: from the first
// comment-like token of a line to the last token of that line.
struct token_run {
  std::size_t first;  // index into the token list
  std::size_t count;
};

std::vector<token_run> comment_runs(const token_list& tokens);

// The run's tokens joined by spaces, quoted.
std::string run_text(const token_list& tokens, const token_run& run);

}  // namespace kavrel::check
