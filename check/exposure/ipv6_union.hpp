// Whom a users file's patterns, in their order, admit together among the
// IPv6 clients, and for each pattern those no pattern before it admits.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "check/exposure/ipv4_first_octet_boxes.hpp"
#include "check/exposure/ipv4_union.hpp"
#include "check/exposure/ipv6_exposure.hpp"
#include "check/exposure/wide_count.hpp"

namespace kavrel::check {

struct ipv6_file_exposure {
  wide_count admitted;
  wide_count hex_admitted;                // of those written in hex form
  ipv4_tally mapped;                      // IPv4-mapped, as IPv4 addresses
  std::vector<ipv4_block> mapped_blocks;  // the first blocks of those
  ipv4_tally compat;                      // written "::a.b.c.d"
  std::vector<ipv4_block> compat_blocks;
  std::vector<wide_count> added;  // for each pattern
};

// What a pattern gives the IPv4 addresses within the IPv6 ones written in
// `form` ("::ffff:a.b.c.d" or "::a.b.c.d"), as IPv4 addresses.
pattern_boxes embedded_pattern_boxes(ipv6_form form);

ipv6_file_exposure expose_ipv6_file(const std::vector<std::string_view>& patterns,
                                    octet_set_pool& pool, std::size_t listed);

}  // namespace kavrel::check
