// The IPv4-compatible addresses, ::/96 but for ::/112: web servers write
// them "::a.b.c.d" (lighttpd, nginx and Apache alike), while ::/112 they
// write in hex ("::", "::1", "::ffff"). Counted as IPv4 addresses whose
// first two octets are not both zero.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "check/exposure/ipv4_forms.hpp"
#include "check/exposure/ipv4_union.hpp"

namespace kavrel::check {

inline constexpr std::string_view compat_lead = "::";

struct compat_exposure {
  ipv4_tally tally;
  std::vector<ipv4_block> blocks;  // the first ones
  first_counts firsts;             // with `track_firsts`
};

// Of the addresses the boxes admit, those written "::a.b.c.d".
compat_exposure compat_union(const octet_set_pool& pool, std::vector<ipv4_box> boxes,
                             std::size_t listed, bool track_firsts = false);

}  // namespace kavrel::check
