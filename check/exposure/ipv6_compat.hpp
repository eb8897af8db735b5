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
  // For each address of 0.0.0.0/16 that the union admits, the first
  // pattern that does: each pattern's own addresses are those it is the
  // first for in the union, less one for each time it is listed here.
  std::vector<std::uint32_t> low_firsts;
};

// Of the addresses `all` admits, those written "::a.b.c.d". `low_boxes`
// holds at least those of its boxes that let the first two octets both be
// zero. `listed_all`, when given, holds the first `listed` blocks of `all`.
compat_exposure compat_union(const octet_set_pool& pool, const std::vector<ipv4_box>& low_boxes,
                             ipv4_union& all, std::size_t listed,
                             const std::vector<ipv4_block>* listed_all = nullptr);

// Whether two lists of boxes are the same, so that one union serves both:
// for a pattern without a colon, the text after "::ffff:" and after "::"
// hold it alike.
bool same_boxes(const std::vector<ipv4_box>& a, const std::vector<ipv4_box>& b);

}  // namespace kavrel::check
