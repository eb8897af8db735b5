/*
 * Splits a stream into tokens without holding one whole. Two flags carry the position between
 * calls: in_token_ while bytes of the token may follow, in_text_ while bytes before its first zero
 * byte may.
 */
#include "access/tokens.hpp"

namespace kavrel {

namespace {

// Length of the run at the front of [p, p + n) of bytes that `belongs`
// takes.
template <typename Predicate>
std::size_t run_of(const char* p, std::size_t n, Predicate belongs) {
  std::size_t i = 0;
  while (i < n && belongs(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

bool is_token_byte(unsigned char byte) {
  return !is_token_separator(byte);
}

bool is_text_byte(unsigned char byte) {
  return byte != '\0' && !is_token_separator(byte);
}

}  // namespace

void token_reader::skip_rest_of_token() {
  in_text_ = false;
  while (in_token_ && in_.fill()) {
    std::size_t n = in_.available();
    std::size_t run = run_of(in_.begin(), n, is_token_byte);
    in_.consume(run);
    // A run that fills the whole block may go on in the next one, so the token has not ended yet.
    in_token_ = run == n;
  }
  in_token_ = false;
}

bool token_reader::skip_separators() {
  while (in_.fill()) {
    const char* p = in_.begin();
    std::size_t n = in_.available();
    std::size_t run = run_of(p, n, is_token_separator);
    if (count_lines_) {
      for (std::size_t i = 0; i < run; ++i) line_ += p[i] == '\n';
    }
    in_.consume(run);
    if (run < n) return true;
  }
  return false;
}

bool token_reader::next() {
  // Without this, the unread rest of a token would come back as a token of its own.
  skip_rest_of_token();
  in_token_ = in_text_ = skip_separators();
  check_state();
  return in_token_;
}

std::string_view token_reader::piece() {
  check_state();
  if (!in_text_ || !in_.fill()) {
    in_text_ = false;
    return {};
  }
  const char* p = in_.begin();
  std::size_t n = in_.available();
  std::size_t run = run_of(p, n, is_text_byte);
  in_.consume(run);
  if (run < n) {
    // A separator ends the token; a zero byte only its text.
    in_text_ = false;
    // For "ab", a zero byte and "cd", the piece is "ab" and in_token_ stays set, so next() skips
    // "cd".
    in_token_ = p[run] == '\0';
  }
  check_state();
  return {p, run};
}

}  // namespace kavrel
