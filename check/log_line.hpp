// One line of the access log: "KEY", "CLIENT", "DATE", "VERDICT". Nothing
// inside the fields is escaped, so the line is taken apart from its ends:
// the verdict is fixed, the date has 24 characters, the key holds no white
// space, and the client, which may hold quotes and commas, is what is left.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::check {

struct log_entry {
  std::string_view key;
  std::string_view client;
  std::string_view date;
  bool granted = false;
};

// Takes apart a line without its line feed. Returns why the line is not in
// the log's format, or an empty text when `entry` holds its fields.
std::string_view parse_log_line(std::string_view line, log_entry& entry);

// A text that orders dates of the log's form by time; none for a text not
// in that form and for the date written when the clock gave none.
std::optional<std::string> date_order(std::string_view date);

}  // namespace kavrel::check
