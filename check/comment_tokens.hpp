// Tokens that look like comments. The configuration files have no comment
// syntax: '# old rules' is three ordinary tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::check {

// A token and the line where it starts.
struct placed_token {
  std::string text;
  std::size_t line;
};

// Whether the token begins like a comment in other files: '#', ';' or '//'.
bool looks_like_comment(std::string_view token);

// What an administrator may have meant as a comment: from the first
// comment-like token of a line to the last token of that line.
struct token_run {
  std::size_t first;  // index into the token list
  std::size_t count;
};

std::vector<token_run> comment_runs(const std::vector<placed_token>& tokens);

// The run's tokens joined by spaces, quoted.
std::string run_text(const std::vector<placed_token>& tokens, const token_run& run);

}  // namespace kavrel::check
