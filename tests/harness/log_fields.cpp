/*
 * Matches the line from both ends: a known verdict must close it, the date is counted back from
 * there and the key runs up to the first separator, which leaves the client as whatever lies
 * between.
 */
#include "harness/log_fields.hpp"

namespace kavrel_test {

std::optional<log_fields> split_log_line(const std::string& line) {
  const std::string separator = "\", \"";
  const std::size_t date_size = 24;
  log_fields fields;
  for (const char* verdict : {"Access Granted", "Access Denied"}) {
    std::string end = separator + verdict + "\"";
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) {
      fields.verdict = verdict;
    }
  }
  if (fields.verdict.empty() || line.empty() || line[0] != '"') return std::nullopt;
  std::size_t date_end = line.size() - separator.size() - fields.verdict.size() - 1;
  std::size_t key_end = line.find(separator, 1);
  // With an empty client, two separators and the date fill the gap exactly: 2 * 4 + 24 = 32 bytes.
  // Anything shorter is refused, or the client's length below would wrap around.
  if (key_end == std::string::npos || date_end < key_end + 2 * separator.size() + date_size ||
      line.compare(date_end - date_size - separator.size(), separator.size(), separator) != 0) {
    return std::nullopt;
  }
  std::size_t client_start = key_end + separator.size();
  std::size_t client_end = date_end - date_size - separator.size();
  fields.key = line.substr(1, key_end - 1);
  fields.client = line.substr(client_start, client_end - client_start);
  fields.date = line.substr(date_end - date_size, date_size);
  return fields;
}

}  // namespace kavrel_test
