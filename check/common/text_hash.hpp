// kavrel-check: a hash of texts for the tables keyed by strings, so that a
// string_view finds its entry without a string made of it.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kavrel::check {

struct text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace kavrel::check
