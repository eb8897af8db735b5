// kavrel-check: tokens held by their first bytes, in one arena: those of a
// start-up file, an accepted homes file or a users file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/common/texts.hpp"

namespace kavrel::check {

// Tokens held by their first bytes, in one arena.
class token_list {
 public:
  struct token {
    std::uint32_t at;    // of the head in the arena
    std::uint32_t kept;  // bytes of the head
    std::uint64_t size;  // of the whole token
    std::uint32_t line;
  };

  void add(std::string_view head, std::size_t size, std::size_t line);
  std::size_t count() const { return tokens_.size(); }
  const token& operator[](std::size_t i) const { return tokens_[i]; }
  std::string_view head(std::size_t i) const {
    return std::string_view(arena_).substr(tokens_[i].at, tokens_[i].kept);
  }
  // The head, with the over-long mark when it is not the whole token.
  std::string text(std::size_t i) const { return head_text(head(i), tokens_[i].size); }

 private:
  std::string arena_;
  std::vector<token> tokens_;
};

}  // namespace kavrel::check
