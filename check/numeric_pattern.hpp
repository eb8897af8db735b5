// Numeric host patterns that also match inside longer numbers: '10.1.'
// grants 110.1.2.5 as well as 10.1.2.5, since containment is not anchored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::check {

// Whether the pattern holds only digits and dots, and a digit.
bool is_numeric_pattern(std::string_view pattern);

// An IPv4 address the pattern grants although a number of the address is
// longer than the pattern's number at that place: a digit before the
// pattern's first number, or after its last. None when no address can be
// had that way.
std::optional<std::string> longer_number_example(std::string_view pattern);

}  // namespace kavrel::check
