// The patterns of a users file, read once and indexed, so that a client is
// decided in time proportional to its length, whatever the file holds:
// an Aho-Corasick automaton finds the patterns inside the client, a suffix
// array over the patterns finds the client inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/host_match.hpp"
#include "check/common/files.hpp"
#include "check/common/token_list.hpp"
#include "check/index/aho_corasick.hpp"
#include "check/index/suffix_array.hpp"

namespace kavrel::check {

class pattern_index {
 public:
  // Reads the users file at `path` as the request program reads it, each
  // pattern whole, within the users file's bounds. fault() tells what the reading
  // met; the patterns read before a read error are indexed.
  explicit pattern_index(const char* path);
  // The patterns given, each up to its first zero byte, with their lines.
  explicit pattern_index(const token_list& patterns);

  pattern_index(const pattern_index&) = delete;
  pattern_index& operator=(const pattern_index&) = delete;

  const file_fault& fault() const { return fault_; }
  // Whether the index holds every pattern the request program would read:
  // the file was read to its end (or to a read error, as the request
  // program reads it), and not cut at the users file's bounds.
  bool complete() const { return fault_.opened && !fault_.too_long; }
  std::size_t count() const { return lines_.size(); }

  // Decides the client as match_users_file does with lines counted: the
  // first pattern that holds the client or that the client holds, its
  // first bytes, size and line; denied with the read error when none does
  // and the reading failed. A client that cannot match (empty, or over
  // identity_room bytes) is denied.
  users_match decide(std::string_view identity) const;
  // The same decision as the pattern's place in the file, counting from 0
  // across lines and within a line alike; none when denied.
  std::optional<std::size_t> first_granting(std::string_view identity) const;

  // The i-th pattern of the file, whole, and the line it is on.
  std::string_view text(std::size_t i) const { return text_of(i); }
  std::size_t line(std::size_t i) const { return lines_[i]; }

 private:
  // The first pattern that holds the identity or that it holds (none when
  // no pattern does), and whether the identity holds it. The identity is
  // one that can match.
  struct hit {
    std::uint32_t pattern;
    bool inside;
  };
  hit first_hit(std::string_view identity) const;
  void add(std::string_view text, std::size_t line);
  void build();
  std::size_t size_of(std::size_t i) const { return starts_[i + 1] - starts_[i] - 1; }
  std::string_view text_of(std::size_t i) const {
    return std::string_view(texts_).substr(starts_[i], size_of(i));
  }

  file_fault fault_;
  // Every pattern's text, each closed by a zero byte (which no pattern's
  // text holds), in the order of the file; where each begins, and one more
  // start past the end.
  std::string texts_;
  std::vector<std::uint32_t> starts_{0};
  std::vector<std::uint32_t> lines_;
  std::optional<aho_corasick> inside_;   // the patterns of identity_room bytes at most
  std::optional<suffix_array> holding_;  // over texts_
};

}  // namespace kavrel::check
