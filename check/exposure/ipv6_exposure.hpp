// Whom one host pattern admits among the IPv6 clients, in the text web
// servers write in REMOTE_ADDR: lower-case hex groups without leading
// zeros, the longest run of two or more zero groups (the first of equal
// ones) written "::", the IPv4-mapped addresses ::ffff:0:0/96 as
// "::ffff:a.b.c.d" (Apache writes them "a.b.c.d", an IPv4 client), and
// the IPv4-compatible ones as "::a.b.c.d".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/exposure/ipv4_forms.hpp"
#include "check/exposure/ipv4_union.hpp"
#include "check/exposure/ipv6_compat.hpp"
#include "check/exposure/ipv6_hex_walk.hpp"
#include "check/exposure/wide_count.hpp"

namespace kavrel::check {

using ipv6_address = std::array<std::uint16_t, 8>;

inline constexpr std::string_view mapped_lead = "::ffff:";

enum class ipv6_form { hex, mapped, compatible };
ipv6_form written_form(const ipv6_address& address);
// The IPv4 address in the last two groups.
ipv4_address embedded_ipv4(const ipv6_address& address);

std::string ipv6_text(const ipv6_address& address);

// Reads any text form of an IPv6 address.
bool parse_ipv6(std::string_view text, ipv6_address& address);

// How many addresses written in hex form have a text that holds
// `pattern`. With `groups`, each group takes only the values listed (zero
// among them) instead of all 65536.
wide_count count_hex_holding(std::string_view pattern,
                             const std::vector<std::uint16_t>* groups = nullptr);

// The boxes of the IPv4 addresses whose text after `lead` holds `pattern`.
void add_lead_holding_boxes(std::string_view lead, std::string_view pattern, std::uint32_t place,
                            octet_set_pool& pool, std::vector<ipv4_box>& boxes);
// The boxes of the IPv4 addresses whose mapped text holds `pattern`.
void add_mapped_holding_boxes(std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                              std::vector<ipv4_box>& boxes);

// The addresses whose text `pattern` holds, each once, in increasing order.
std::vector<ipv6_address> held_ipv6(std::string_view pattern);

struct ipv6_exposure {
  wide_count hex_holding;                 // hex texts that hold the pattern
  ipv4_tally mapped_holding;              // mapped texts that hold it, as IPv4 addresses
  std::vector<ipv4_block> mapped_blocks;  // the first blocks of those
  ipv4_tally compat_holding;              // "::a.b.c.d" texts that hold it
  std::vector<ipv4_block> compat_blocks;
  std::vector<ipv6_address> held;  // addresses whose text the pattern holds
  wide_count admitted;             // all of them together
};

ipv6_exposure expose_ipv6(std::string_view pattern, octet_set_pool& pool, std::size_t listed);

}  // namespace kavrel::check
