// kavrel-check log --patterns --html: the page's section on whom the users
// files of the rules admit, with the figures of kavrel-check admits.
#pragma once

#include <string>

#include "check/common/options.hpp"

namespace kavrel::check {

// Patterns shown for each users file on the page; admits shows them all.
inline constexpr std::size_t page_patterns_shown = 1000;

std::string admits_section(const options& o);

}  // namespace kavrel::check
