// The rules of a start-up file read once, with the lookup's own reader,
// and found by their keys: a lookup then costs the length of its key,
// however many rules the file holds and however many distinct keys come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/rule_lookup.hpp"
#include "base/rooms.hpp"
#include "check/common/files.hpp"

namespace kavrel::check {

class rule_index {
 public:
  // Reads the start-up file at `start_up` as the lookup opens and reads
  // it, up to the rule whose tokens (with one separator each) take it past
  // `max_bytes`.
  explicit rule_index(const path_text& start_up, std::int64_t max_bytes = max_config_bytes);

  rule_index(const rule_index&) = delete;
  rule_index& operator=(const rule_index&) = delete;

  // Whether the file opened, and whether it was read to its end without a
  // read error.
  bool opened() const { return opened_; }
  bool complete() const { return complete_; }
  std::size_t count() const { return rules_.size(); }

  // The lookup of `key` as look_up_rule() makes it with lines counted, the
  // locations of `into` already built for this file: the rule selected,
  // its paths left in `into` (those of the last rule read when none is),
  // and the opening of its files. None when only a new reading of the
  // file can tell: it did not open, or it was read in part and that part
  // holds no rule of the key. The files of a rule are opened once for
  // each set of three paths (and whether the map is followed) that opened:
  // a later rule naming the same files finds them as they were.
  std::optional<lookup_result> look_up(const key_text& key, const rule_paths& into) const;

 private:
  // A rule as the reader left its buffers: the texts of its four fields
  // one behind the other in texts_, from `at`.
  struct rule {
    std::uint32_t at;
    std::uint32_t line;  // of its key
    std::uint8_t sizes[rule_field_count];
    std::uint8_t overlong;  // bit f: field f over its room
  };

  bool read_rules(in_stream& in, std::int64_t max_bytes);
  void add(const key_text& key, const path_text (&paths)[rule_field_count - 1], std::size_t line);
  void build_slots();
  std::size_t slot_of(std::string_view key) const;
  std::string_view field(const rule& r, int f) const;
  std::optional<std::size_t> find(const key_text& key) const;
  void fill_paths(const rule& r, const rule_paths& into) const;
  std::string files_of(const rule& r) const;

  bool opened_ = false;
  bool complete_ = false;
  std::string texts_;
  std::vector<rule> rules_;
  // Open addressing by the key's text: 1 + the first rule of each key not
  // over its room; 0 for a free slot.
  std::vector<std::uint32_t> slots_;
  // The files of rules that all opened, as files_of() gives them: at most
  // one entry a rule.
  mutable std::unordered_set<std::string> opened_files_;
};

// The start-up files met so far, each indexed once for the file it is
// read from (the map followed or not).
class start_up_indexes {
 public:
  const rule_index& of(const path_text& start_up);

 private:
  std::unordered_map<std::string, std::unique_ptr<rule_index>> indexes_;
};

}  // namespace kavrel::check
