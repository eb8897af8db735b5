#include "access/tokens.hpp"

#include <cstring>

namespace kavrel {

namespace {

bool skip_separators(in_stream& in) {
  while (in.fill()) {
    const char* p = in.begin();
    std::size_t n = in.available();
    std::size_t i = 0;
    while (i < n && is_token_separator(static_cast<unsigned char>(p[i]))) ++i;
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

}  // namespace

bool next_token(in_stream& in, std::string& scratch, std::string_view& token) {
  if (!skip_separators(in)) return false;
  const char* p = in.begin();
  std::size_t n = in.available();
  std::size_t run = token_run(p, n);
  if (run < n) {
    // The whole token lies in the buffer: no copy.
    in.consume(run);
    token = up_to_zero_byte({p, run});
    return true;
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
  return true;
}

}  // namespace kavrel
