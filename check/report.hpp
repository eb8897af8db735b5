// The errors and warnings of a run, told in the style of a compiler:
// "FILE:LINE: error: TEXT".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/json.hpp"

namespace kavrel::check {

enum class severity { warning, error };

struct diagnostic {
  severity level;
  std::string file;
  std::size_t line;  // 0 when the message is about the whole file
  std::string text;
};

// Exit statuses: 0 clean, 1 warnings only, 2 errors (and a wrong command
// line).
inline constexpr int status_clean = 0;
inline constexpr int status_warnings = 1;
inline constexpr int status_errors = 2;

class report {
 public:
  void warning(std::string_view file, std::size_t line, std::string text);
  void error(std::string_view file, std::size_t line, std::string text);

  const std::vector<diagnostic>& items() const { return items_; }
  std::size_t count(severity level) const;
  int status() const;

 private:
  std::vector<diagnostic> items_;
};

// One line for each diagnostic, in the order they were found.
std::string diagnostics_text(const report& r);

// "1 error, 2 warnings".
std::string counts_text(const report& r);

// The members "messages", "errors", "warnings" and "status" of the object
// being written.
void write_diagnostics_json(json_writer& json, const report& r);

}  // namespace kavrel::check
