// Tokens of the configuration files: maximal runs of bytes other than space
// and the bytes 0x09 to 0x0D. No comments, quoting or escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/streams.hpp"

namespace kavrel {

inline bool is_token_separator(unsigned char byte) {
  return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Reads the next token into `token`; false when the input yields no further
// token. The token's text ends at its first zero byte. `token` stays valid
// until the next read from `in` or change of `scratch`, which holds tokens
// that straddle a refill of the stream's buffer.
bool next_token(in_stream& in, std::string& scratch, std::string_view& token);

// The same, counting lines: `line` is the line the input stands on (1 at
// the start of a file) and is left at the line where the token starts. A
// line ends at each line feed.
bool next_token(in_stream& in, std::string& scratch, std::string_view& token, std::size_t& line);

}  // namespace kavrel
