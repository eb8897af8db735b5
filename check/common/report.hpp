// kavrel-check: the report of a run: its errors, warnings and notes, shown
// as they are found or kept for the JSON document, and the exit status
// they make.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "check/common/json.hpp"
#include "check/common/kept_messages.hpp"
#include "check/common/warning_codes.hpp"

namespace kavrel::check {

// Exit statuses: 0 clean, 1 warnings only, 2 errors (and a wrong command
// line).
inline constexpr int status_clean = 0;
inline constexpr int status_warnings = 1;
inline constexpr int status_errors = 2;

// The warnings silenced by -Wno-CODE or --allow CODE.
using allowed_codes = std::array<bool, warning_codes.size()>;

// The errors, warnings and notes of a run, in the order they were found,
// each as "FILE:LINE: warning: TEXT [CODE]". Each is written at once to the stream given (so that
// nothing piles up), or kept for a JSON document when there is none. Silenced warnings are neither
// shown nor counted.
class report {
 public:
  report(const allowed_codes& allowed, out_stream* shown_to,
         std::size_t kept_room = kept_messages_room)
      : allowed_(allowed), shown_to_(shown_to), kept_(kept_room) {}

  void error(std::string_view file, std::size_t line, std::string_view text);
  void warning(warning_code code, std::string_view file, std::size_t line, std::string_view text);
  // Notes are shown but never change the exit status.
  void note(warning_code code, std::string_view file, std::size_t line, std::string_view text);

  // The messages kept for a JSON document, in the order found.
  void for_each_kept(const std::function<void(const diagnostic&)>& each) const {
    kept_.for_each(each);
  }
  std::vector<diagnostic> kept() const;
  std::size_t errors() const { return counts_[2]; }
  std::size_t warnings() const { return counts_[1]; }
  int status() const;

 private:
  void add(severity level, std::optional<warning_code> code, std::string_view file,
           std::size_t line, std::string_view text);

  const allowed_codes& allowed_;
  out_stream* shown_to_;
  kept_messages kept_;
  std::size_t counts_[3] = {};
  std::string last_file_, last_file_shown_;
};

// "1 error, 2 warnings".
std::string counts_text(const report& r);

// The members "messages", "errors", "warnings" and "status" of the object
// being written; the status is the report's unless given. With `drain_to`,
// what is written is moved there as it grows.
void write_diagnostics_json(json_writer& json, const report& r,
                            std::optional<int> status = std::nullopt,
                            out_stream* drain_to = nullptr);

}  // namespace kavrel::check
