// kavrel-check: UTF-8 sequences, as the JSON writer and the log's texts
// take them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kavrel::check {

// The length of the valid UTF-8 sequence at the front of `text`, which is
// not empty: 1 for an ASCII byte, 0 where no valid sequence begins.
std::size_t utf8_sequence(std::string_view text);

}  // namespace kavrel::check
