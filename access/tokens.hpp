// Tokens of the configuration files: maximal runs of bytes other than space
// and the bytes 0x09 to 0x0D. No comments, quoting or escapes.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/invariant.hpp"
#include "base/streams.hpp"
#include "base/text_buffer.hpp"

namespace kavrel {

inline bool is_token_separator(unsigned char byte) {
  return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Whether a reader of the configuration keeps the line of each token.
enum class line_counting { off, on };

// Reads the tokens of a file one after the other and hands out each
// token's text in pieces as they stand in the stream's buffer, so that no
// token is ever held whole, however long it is. A token's text ends at its
// first zero byte; the bytes behind it up to the token's end are skipped.
class token_reader {
 public:
  explicit token_reader(in_stream& in, line_counting lines = line_counting::off)
      : in_(in), count_lines_(lines == line_counting::on) {}

  // Moves to the next token, past what is left of the current one; false
  // when the input yields no further token.
  bool next();
  // The next piece of the current token's text, valid until the next call;
  // empty once the text has ended.
  std::string_view piece();
  // The line the current token starts on (1 at the start of the input; a
  // line ends at each line feed), when lines are counted.
  std::size_t line() const { return line_; }

 private:
  void skip_rest_of_token();
  bool skip_separators();

  in_stream& in_;
  bool count_lines_;
  // Bytes of the text may follow only within the token.
  void check_state() const { KAVREL_INVARIANT(in_token_ || !in_text_); }

  bool in_token_ = false;  // bytes of the current token may follow
  bool in_text_ = false;   // bytes of its text may follow
  std::size_t line_ = 1;
};

// Hands each piece of the rest of the current token's text to `take`, in
// order; returns the size of the whole text.
template <typename Take>
std::size_t for_each_piece(token_reader& tokens, Take take) {
  std::size_t size = 0;
  for (std::string_view piece = tokens.piece(); !piece.empty(); piece = tokens.piece()) {
    take(piece);
    size += piece.size();
  }
  return size;
}

// Reads the rest of the current token's text into `text`, which is left
// over-long when the text does not fit; returns the size of the whole text.
template <std::size_t Room>
std::size_t read_token_text(token_reader& tokens, text_buffer<Room>& text) {
  text.clear();
  return for_each_piece(tokens, [&](std::string_view piece) { text.append(piece); });
}

}  // namespace kavrel
