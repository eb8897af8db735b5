#include "access/tokens.hpp"

#include <cstring>

namespace kavrel {

namespace {

template <bool CountLines>
bool skip_separators(in_stream& in, std::size_t& line) {
  while (in.fill()) {
    const char* p = in.begin();
    std::size_t n = in.available();
    std::size_t i = 0;
    while (i < n && is_token_separator(static_cast<unsigned char>(p[i]))) {
      if constexpr (CountLines) line += p[i] == '\n';
      ++i;
    }
    in.consume(i);
    if (i < n) return true;
  }
  return false;
}

// Length of the run of token bytes at the front of [p, p + n).
std::size_t token_run(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && !is_token_separator(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

std::string_view up_to_zero_byte(std::string_view text) {
  const void* zero = std::memchr(text.data(), '\0', text.size());
  return zero ? text.substr(0,
                            static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()))
              : text;
}

// Reads the token that starts at the front of the stream.
void read_token(in_stream& in, std::string& scratch, std::string_view& token) {
  const char* p = in.begin();
  std::size_t n = in.available();
  std::size_t run = token_run(p, n);
  if (run < n) {
    // The whole token lies in the buffer: no copy.
    in.consume(run);
    token = up_to_zero_byte({p, run});
    return;
  }
  scratch.assign(p, run);
  in.consume(run);
  while (in.fill()) {
    p = in.begin();
    n = in.available();
    run = token_run(p, n);
    scratch.append(p, run);
    in.consume(run);
    if (run < n) break;
  }
  token = up_to_zero_byte(scratch);
}

}  // namespace

bool next_token(in_stream& in, std::string& scratch, std::string_view& token) {
  std::size_t unused = 0;
  if (!skip_separators<false>(in, unused)) return false;
  read_token(in, scratch, token);
  return true;
}

bool next_token(in_stream& in, std::string& scratch, std::string_view& token, std::size_t& line) {
  if (!skip_separators<true>(in, line)) return false;
  read_token(in, scratch, token);
  return true;
}

}  // namespace kavrel
