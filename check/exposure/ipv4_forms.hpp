// IPv4 addresses as web servers write them in REMOTE_ADDR (dotted decimal,
// no leading zeros), and the pieces of a host pattern that admit them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavrel::check {

using ipv4_address = std::uint32_t;

// The text of an octet value: "0" to "255".
std::string_view octet_text(unsigned value);

// "a.b.c.d".
std::string ipv4_text(ipv4_address address);

// The address a text is the form of, when it is one: four octets of one
// to three digits, no leading zero, each at most 255.
bool parse_ipv4(std::string_view text, ipv4_address& address);

// A set of octet values, with its members in increasing order.
struct octet_set {
  std::array<std::uint64_t, 4> bits{};
  std::vector<std::uint8_t> members;

  bool has(unsigned value) const { return ((bits[value >> 6] >> (value & 63)) & 1) != 0; }
  void add(unsigned value);
};

// One way for an address's text to hold a pattern: octet `first + j`
// takes a value of set `sets[j]`, for j up to last - first; the other
// octets take any value.
struct ipv4_box {
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  std::array<std::uint16_t, 4> sets{};
  std::uint32_t pattern = 0;  // the pattern's place in its file
};

// The octet sets the boxes name, each kept once.
class octet_set_pool {
 public:
  octet_set_pool();
  // The set of values whose text is `text` (kind '='), ends with it ('<'),
  // begins with it ('>') or holds it ('~'), or of every value ('*').
  std::uint16_t named(char kind, std::string_view text);
  const octet_set& operator[](std::uint16_t id) const { return sets_[id]; }

 private:
  std::vector<octet_set> sets_;
  std::unordered_map<std::string, std::uint16_t> ids_;  // by kind and text
};

// The boxes whose union is the set of addresses whose text holds
// `pattern`, at most one for each place of the pattern's first dot.
void add_holding_boxes(std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                       std::vector<ipv4_box>& boxes);

// The boxes of the addresses whose text begins with `start`.
void add_beginning_boxes(std::string_view start, std::uint32_t place, octet_set_pool& pool,
                         std::vector<ipv4_box>& boxes);

// The addresses whose text occurs inside `pattern`, each once, in
// increasing order.
std::vector<ipv4_address> held_addresses(std::string_view pattern);

// A box of the one address.
ipv4_box address_box(ipv4_address address, std::uint32_t place, octet_set_pool& pool);

}  // namespace kavrel::check
