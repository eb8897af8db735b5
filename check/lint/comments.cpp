// kavrel-check: tokens that look like comments in files that have none.
#include "check/lint/comments.hpp"

#include "check/common/texts.hpp"

namespace kavrel::check {

// Cuts a token list into runs that read like comments: a run opens at the first token of a line
// that begins like one and takes in the rest of that line.
bool looks_like_comment(std::string_view token) {
  return token.starts_with('#') || token.starts_with(';') || token.starts_with("//");
}

std::vector<token_run> comment_runs(const token_list& tokens) {
  std::vector<token_run> runs;
  std::size_t i = 0;
  while (i < tokens.count()) {
    if (!looks_like_comment(tokens.head(i))) {
      ++i;
      continue;
    }
    // Tokens a, # and b on one line give the run {1, 2}; the scan resumes past it, so runs never
    // overlap.
    std::size_t end = i + 1;
    while (end < tokens.count() && tokens[end].line == tokens[i].line) ++end;
    runs.push_back({i, end - i});
    i = end;
  }
  return runs;
}

std::string run_text(const token_list& tokens, const token_run& run) {
  std::string text;
  for (std::size_t i = run.first; i < run.first + run.count; ++i) {
    if (i > run.first) text += ' ';
    text += tokens.text(i);
  }
  return quoted(text);
}

}  // namespace kavrel::check
