// The lines the request program appends to the access log, taken apart.
#pragma once

#include <optional>
#include <string>

namespace kavrel_test {

// "KEY", "CLIENT", "DATE", "VERDICT", without the quotes.
struct log_fields {
  std::string key;
  std::string client;
  std::string date;
  std::string verdict;  // Access Granted or Access Denied
  bool operator==(const log_fields&) const = default;
};

// Splits a line of the log (without its line feed). The key ends at the
// first separator; the verdict and the date of 24 bytes are taken from the
// end, so the client may hold anything. Nothing when the line is not in
// that layout.
std::optional<log_fields> split_log_line(const std::string& line);

}  // namespace kavrel_test
