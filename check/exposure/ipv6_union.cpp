/*
 * Counts the IPv6 addresses that an ordered list of patterns admits together, and credits each
 * address to one pattern, the earliest that admits it. Addresses are split by how they are
 * written: hex, IPv4-mapped or IPv4-compatible. expose_ipv6_file runs the hex part on an
 * automaton, then hands the embedded IPv4 addresses to the IPv4 union, once or twice. The parts
 * add into one shared result, whose per-pattern counts are indexed by place in the list.
 */
#include "check/exposure/ipv6_union.hpp"

#include <algorithm>
#include <utility>

#include "check/exposure/ipv4_first_octet_boxes.hpp"
#include "check/exposure/ipv6_held.hpp"
#include "check/exposure/ipv6_hex_walk.hpp"

namespace kavrel::check {

namespace {

constexpr std::uint32_t none = hex_automaton::none;

// The hex-form addresses held in a pattern go to that pattern where it
// comes before any they hold.
void credit_held(const hex_automaton& automaton, const std::vector<std::string_view>& patterns,
                 ipv6_file_exposure& shown) {
  each_held_once(patterns, ipv6_form::hex, [&](const ipv6_address& address, std::uint32_t place) {
    std::uint32_t holding = none;
    automaton.walk(0, ipv6_text(address), holding);
    // At or before this place, the address is already credited rightly. The test needs none to
    // compare above every place, so that an unclaimed text goes on.
    if (holding <= place) return;
    // An address held in pattern 2 that itself holds pattern 5 was counted for 5 by the automaton:
    // 5 loses one, 2 gains one, and the total stays. With no holder found it is new, so the total
    // grows.
    if (holding != none)
      shown.added[holding] -= wide_count(1);
    else
      shown.hex_admitted += wide_count(1);
    shown.added[place] += wide_count(1);
  });
}

// The hex-form texts that hold some pattern, by the first that they hold;
// then those held in a pattern.
void hex_part(const std::vector<std::string_view>& patterns, ipv6_file_exposure& shown) {
  std::vector<hex_automaton::entry> entries;
  // Entries keep their place in the full list, so leaving some patterns out does not shift the
  // counts.
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    if (hex_automaton::could_occur(patterns[place])) entries.push_back({patterns[place], place});
  hex_automaton automaton(entries);
  for (const auto& [place, count] : count_hex_firsts(automaton)) {
    shown.added[place] += count;
    shown.hex_admitted += count;
  }
  // Must follow the loop above: it takes back counts given there, and a wide_count may not go
  // below zero.
  credit_held(automaton, patterns, shown);
}

// Whether every pattern gives the same boxes to both, as one without a
// colon does, so that one union serves both.
bool same_for_each(const std::vector<std::string_view>& patterns, const pattern_boxes& a,
                   const pattern_boxes& b, octet_set_pool& pool) {
  std::vector<ipv4_box> from_a, from_b;
  for (std::uint32_t place = 0; place < patterns.size(); ++place) {
    // The vectors are reused, and cleared so that only this pattern's boxes are compared.
    from_a.clear(), from_b.clear();
    a.holding(patterns[place], place, pool, from_a);
    b.holding(patterns[place], place, pool, from_b);
    if (!same_boxes(from_a, from_b) || a.held(patterns[place]) != b.held(patterns[place]))
      return false;
  }
  return true;
}

void add_firsts(const std::vector<std::uint64_t>& added, ipv6_file_exposure& shown) {
  for (std::size_t place = 0; place < added.size(); ++place)
    if (added[place] != 0) shown.added[place] += wide_count(added[place]);
}

// Those written "::a.b.c.d": the union's own, less those in 0.0.0.0/16.
void add_compat(const std::vector<std::uint64_t>& added, compat_exposure& compat,
                ipv6_file_exposure& shown) {
  // Added before the low ones are taken off, so that no count passes below zero on the way. A
  // place listed twice in low_firsts loses two.
  add_firsts(added, shown);
  for (std::uint32_t place : compat.low_firsts) shown.added[place] -= wide_count(1);
  shown.compat = compat.tally;
  shown.compat_blocks = std::move(compat.blocks);
}

void ipv4_parts(const std::vector<std::string_view>& patterns, octet_set_pool& pool,
                std::size_t listed, ipv6_file_exposure& shown) {
  pattern_boxes mapped_boxes = embedded_pattern_boxes(ipv6_form::mapped);
  pattern_boxes compat_boxes = embedded_pattern_boxes(ipv6_form::compatible);
  bool same = same_for_each(patterns, mapped_boxes, compat_boxes, pool);
  std::vector<std::uint64_t> added(patterns.size(), 0);
  {
    ipv4_file_union mapped(patterns, pool, mapped_boxes, &added);
    shown.mapped = mapped.all().tally();
    shown.mapped_blocks = mapped.all().blocks(listed);
    add_firsts(added, shown);
    // The one union then counts for both forms: a pattern first to admit 256 IPv4 addresses gets
    // 256 as mapped, and 256 more, less the low ones, as compatible.
    if (same) {
      compat_exposure compat =
          compat_union(pool, mapped.low_boxes(), mapped.all(), listed, &shown.mapped_blocks);
      return add_compat(added, compat, shown);
    }
  }
  // The mapped counts are already in the result; left here, they would be credited a second time.
  added.assign(patterns.size(), 0);
  ipv4_file_union own(patterns, pool, compat_boxes, &added);
  compat_exposure compat = compat_union(pool, own.low_boxes(), own.all(), listed);
  add_compat(added, compat, shown);
}

}  // namespace

pattern_boxes embedded_pattern_boxes(ipv6_form form) {
  std::string_view lead = form == ipv6_form::mapped ? mapped_lead : compat_lead;
  // Both lambdas capture by value, as they are returned and outlive this call.
  auto held = [form](std::string_view pattern) {
    std::vector<ipv4_address> addresses;
    // Such a text has both.
    if (pattern.find("::") == std::string_view::npos || pattern.find('.') == std::string_view::npos)
      return addresses;
    // Those of one form differ only in the IPv4 address, so stay ascending.
    for (const ipv6_address& a : held_ipv6(pattern))
      if (written_form(a) == form) addresses.push_back(embedded_ipv4(a));
    return addresses;
  };
  auto holding = [lead](std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                        std::vector<ipv4_box>& boxes) {
    add_lead_holding_boxes(lead, pattern, place, pool, boxes);
  };
  return {held, holding};
}

ipv6_file_exposure expose_ipv6_file(const std::vector<std::string_view>& patterns,
                                    octet_set_pool& pool, std::size_t listed) {
  ipv6_file_exposure shown;
  // Sized first, since the parts below add to these counts by place.
  shown.added.assign(patterns.size(), wide_count());
  hex_part(patterns, shown);
  ipv4_parts(patterns, pool, listed, shown);
  // A plain sum is right because an address has one written form, so the three counts do not
  // overlap.
  shown.admitted = shown.hex_admitted;
  shown.admitted += wide_count(shown.mapped.count);
  shown.admitted += wide_count(shown.compat.count);
  return shown;
}

}  // namespace kavrel::check
