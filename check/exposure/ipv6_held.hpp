// The IPv6 addresses held in a users file's patterns, each met once with
// the first pattern that holds it, without keeping them all: a pattern
// such as "2001:db8:a:b::c" holds about 40, most of them in no other
// pattern.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "check/exposure/ipv6_exposure.hpp"

namespace kavrel::check {

// Calls `take(address, place)` for each address of the form `form` held
// in some pattern, once, with the first place of a pattern that holds it.
void each_held_once(const std::vector<std::string_view>& patterns, ipv6_form form,
                    const std::function<void(const ipv6_address&, std::uint32_t)>& take);

}  // namespace kavrel::check
