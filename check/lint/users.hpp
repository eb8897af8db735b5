// kavrel-check: the users file read as the matching reads it, and the
// traps of its patterns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rooms.hpp"
#include "check/common/report.hpp"
#include "check/common/token_list.hpp"

namespace kavrel::check {

struct users_file_facts {
  bool readable = false;
  std::size_t patterns = 0;
};

// Reads the users file as the matching does and reports its traps. A file
// that cannot be opened or read is left to the check of the rule's files.
users_file_facts check_users_file(const path_text& path, report& r);

// Whether the pattern holds only digits and dots, and a digit.
bool is_numeric_pattern(std::string_view pattern);

// An IPv4 address the pattern grants although a number of the address is
// longer than the pattern's number at that place: a digit before the
// pattern's first number, or after its last. None when no address can be
// had that way.
std::optional<std::string> longer_number_example(std::string_view pattern);

// For a pattern that reads as an IPv6 address or prefix not in the text
// form servers give (RFC 5952: lower case, no leading zeros, the longest
// run of zero groups compressed), that form; none otherwise.
std::optional<std::string> ipv6_server_form(std::string_view pattern);

// For each pattern, the first longer pattern that holds it, found in one
// pass over the patterns' texts through an Aho-Corasick automaton of them
// (not by comparing every pair). Patterns longer than `room` bytes are not
// sought, but are searched. `first_of`, when given, gets for each pattern
// the first pattern of the same text.
std::vector<std::optional<std::size_t>> containing_patterns(
    const token_list& patterns, std::size_t room, std::vector<std::size_t>* first_of = nullptr);

}  // namespace kavrel::check
