// The rooms of the program's bounded texts, and how an over-long one is
// shown.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text_buffer.hpp"

namespace kavrel {

// A rule key, as the form gives it and as the start-up file holds it.
inline constexpr std::size_t key_room = 67;
// A path: a home, a location built below it, a file of a rule.
inline constexpr std::size_t path_room = 255;
// The client's host name or address.
inline constexpr std::size_t identity_room = 255;
// A date of the access log: "Www Mmm dd hh:mm:ss yyyy".
inline constexpr std::size_t date_room = 24;

using key_text = text_buffer<key_room>;
using path_text = text_buffer<path_room>;
using identity_text = text_buffer<identity_room>;
using date_text = text_buffer<date_room>;

// The mark placed behind the kept head of an over-long text wherever it is
// shown to a person, so that the head is never taken for the whole text.
inline constexpr std::string_view overlong_mark = "...";

}  // namespace kavrel
