// kavrel-check log --html: one self-contained page of the logs, with a
// chart of the requests over the whole period and the summary's tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "check/log/summary.hpp"

namespace kavrel::check {

// Each table of the page shows at most this many rows, and counts the
// rest in a last row.
inline constexpr std::size_t page_rows = 100;

// shown_utf8() with the bytes that HTML marks up as character references.
std::string html_text(std::string_view text);

// The self-contained page of log --html, with the patterns' section given.
std::string log_page(const log_summary& s, const std::string& patterns_section);

}  // namespace kavrel::check
