// kavrel-check: the messages of a run kept for its JSON document, in the
// order they were found. A run can find millions (every pattern of a large
// users file held in the next one, say), so past a fixed room in memory
// they are moved to an unlinked file in $TMPDIR (or /tmp) and read back
// one at a time when the document is written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/common/warning_codes.hpp"

namespace kavrel::check {

enum class severity { note, warning, error };

struct diagnostic {
  severity level;
  std::optional<warning_code> code;
  std::string file;
  std::size_t line;  // 0 when the message is about the whole file
  std::string text;

  bool operator==(const diagnostic&) const = default;
};

// The bytes of messages held in memory before they are moved to the file.
inline constexpr std::size_t kept_messages_room = std::size_t{1} << 20;

class kept_messages {
 public:
  explicit kept_messages(std::size_t room = kept_messages_room) : room_(room) {}
  kept_messages(const kept_messages&) = delete;
  kept_messages& operator=(const kept_messages&) = delete;
  ~kept_messages();

  void add(diagnostic d);
  // Calls `each` for every message in the order they were added. Throws
  // std::runtime_error when the file cannot be read back.
  void for_each(const std::function<void(const diagnostic&)>& each) const;

 private:
  // Moves what is held in memory to the file; false (and nothing moved)
  // when there is no file or it cannot take them.
  bool move_out();

  std::size_t room_;
  std::vector<diagnostic> held_;
  std::size_t held_bytes_ = 0;
  std::FILE* file_ = nullptr;
  bool file_failed_ = false;
  std::size_t file_bytes_ = 0;  // of whole records, written and flushed
};

}  // namespace kavrel::check
