#include "check/exposure/ipv6_union.hpp"

#include <algorithm>
#include <utility>

#include "check/exposure/ipv6_hex_walk.hpp"

namespace kavrel::check {

namespace {

constexpr std::uint32_t none = hex_automaton::none;

// The addresses held in the patterns, each once with the first pattern
// that holds it.
std::vector<std::pair<ipv6_address, std::uint32_t>> held_in_file(
    const std::vector<std::string_view>& patterns) {
  std::vector<std::pair<ipv6_address, std::uint32_t>> held;
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    for (const ipv6_address& a : held_ipv6(patterns[place])) held.emplace_back(a, place);
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }),
             held.end());
  return held;
}

// The hex-form addresses held in a pattern go to that pattern where it
// comes before any they hold.
void credit_held(const hex_automaton& automaton,
                 const std::vector<std::pair<ipv6_address, std::uint32_t>>& held,
                 ipv6_file_exposure& shown) {
  for (const auto& [address, place] : held) {
    if (written_form(address) != ipv6_form::hex) continue;
    std::uint32_t holding = none;
    automaton.walk(0, ipv6_text(address), holding);
    if (holding <= place) continue;
    if (holding != none)
      shown.added[holding] -= wide_count(1);
    else
      shown.hex_admitted += wide_count(1);
    shown.added[place] += wide_count(1);
  }
}

// The hex-form texts that hold some pattern, by the first that they hold;
// then those held in a pattern.
void hex_part(const std::vector<std::string_view>& patterns,
              const std::vector<std::pair<ipv6_address, std::uint32_t>>& held,
              ipv6_file_exposure& shown) {
  std::vector<hex_automaton::entry> entries;
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    if (hex_automaton::could_occur(patterns[place])) entries.push_back({patterns[place], place});
  hex_automaton automaton(entries);
  for (const auto& [place, count] : count_hex_firsts(automaton)) {
    shown.added[place] += count;
    shown.hex_admitted += count;
  }
  credit_held(automaton, held, shown);
}

// The boxes of the addresses written in `form`, after `lead`: those held
// in a pattern and those whose text holds one.
std::vector<ipv4_box> ipv4_boxes(const std::vector<std::string_view>& patterns,
                                 const std::vector<std::pair<ipv6_address, std::uint32_t>>& held,
                                 ipv6_form form, std::string_view lead, octet_set_pool& pool) {
  std::vector<ipv4_box> boxes;
  for (const auto& [address, place] : held)
    if (written_form(address) == form)
      boxes.push_back(address_box(embedded_ipv4(address), place, pool));
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    add_lead_holding_boxes(lead, patterns[place], place, pool, boxes);
  return boxes;
}

void add_firsts(const first_counts& firsts, ipv6_file_exposure& shown) {
  for (const auto& [place, count] : firsts) shown.added[place] += wide_count(count);
}

void ipv4_parts(const std::vector<std::string_view>& patterns,
                const std::vector<std::pair<ipv6_address, std::uint32_t>>& held,
                octet_set_pool& pool, std::size_t listed, ipv6_file_exposure& shown) {
  std::vector<ipv4_box> boxes = ipv4_boxes(patterns, held, ipv6_form::mapped, mapped_lead, pool);
  std::vector<ipv4_box> compat_boxes =
      ipv4_boxes(patterns, held, ipv6_form::compatible, compat_lead, pool);
  bool same = same_boxes(boxes, compat_boxes);
  if (same) boxes = {};
  ipv4_union mapped(pool, same ? compat_boxes : std::move(boxes), true);
  shown.mapped = mapped.tally();
  shown.mapped_blocks = mapped.blocks(listed);
  add_firsts(mapped.firsts(), shown);
  compat_exposure compat;
  if (same) {
    compat = compat_union(pool, compat_boxes, mapped, listed, true, &shown.mapped_blocks);
  } else {
    ipv4_union own(pool, compat_boxes, true);
    compat = compat_union(pool, compat_boxes, own, listed, true);
  }
  shown.compat = compat.tally;
  shown.compat_blocks = std::move(compat.blocks);
  add_firsts(compat.firsts, shown);
}

}  // namespace

ipv6_file_exposure expose_ipv6_file(const std::vector<std::string_view>& patterns,
                                    octet_set_pool& pool, std::size_t listed) {
  ipv6_file_exposure shown;
  shown.added.assign(patterns.size(), wide_count());
  std::vector<std::pair<ipv6_address, std::uint32_t>> held = held_in_file(patterns);
  hex_part(patterns, held, shown);
  ipv4_parts(patterns, held, pool, listed, shown);
  shown.admitted = shown.hex_admitted;
  shown.admitted += wide_count(shown.mapped.count);
  shown.admitted += wide_count(shown.compat.count);
  return shown;
}

}  // namespace kavrel::check
