/*
 * Finds the runs of comment-like tokens in one forward pass over a token list, and turns a run
 * back into one quoted text for a message.
 */
#include "check/comment_tokens.hpp"

#include "check/display.hpp"

namespace kavrel::check {

bool looks_like_comment(std::string_view token) {
  return token.starts_with('#') || token.starts_with(';') || token.starts_with("//");
}

std::vector<token_run> comment_runs(const std::vector<placed_token>& tokens) {
  std::vector<token_run> runs;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (!looks_like_comment(tokens[i].text)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < tokens.size() && tokens[end].line == tokens[i].line) ++end;
    runs.push_back({i, end - i});
    // Going on behind the run keeps runs apart: with '# a ; b' on one line, the ';' belongs to the
    // first run and opens none of its own.
    i = end;
  }
  return runs;
}

std::string run_text(const std::vector<placed_token>& tokens, const token_run& run) {
  std::string text;
  for (std::size_t i = run.first; i < run.first + run.count; ++i) {
    if (i > run.first) text += ' ';
    text += tokens[i].text;
  }
  return quoted(text);
}

}  // namespace kavrel::check
