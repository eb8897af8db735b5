// Whom one host pattern, or a users file's patterns together, admit among
// the IPv4 clients.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "check/exposure/ipv4_forms.hpp"
#include "check/exposure/ipv4_union.hpp"

namespace kavrel::check {

struct ipv4_exposure {
  std::uint64_t holding = 0;       // addresses whose text holds the pattern
  std::vector<ipv4_address> held;  // addresses whose text the pattern holds
  ipv4_tally admitted;             // both together
  std::vector<ipv4_block> blocks;  // the first blocks of those admitted
};

ipv4_exposure expose_ipv4(std::string_view pattern, octet_set_pool& pool, std::size_t listed);

// The boxes of the addresses one pattern admits: those that hold it and
// those held in it.
std::vector<ipv4_box> admitting_boxes(std::string_view pattern, octet_set_pool& pool);

// A users file's patterns, in their order, taken together.
struct ipv4_file_exposure {
  ipv4_tally admitted;
  std::vector<ipv4_block> blocks;
  // For each pattern, the addresses it admits and no pattern before it.
  std::vector<std::uint64_t> added;
};

ipv4_file_exposure expose_ipv4_file(const std::vector<std::string_view>& patterns,
                                    octet_set_pool& pool, std::size_t listed);

// "10.1.2.0/24".
std::string block_text(const ipv4_block& block);

}  // namespace kavrel::check
