/*
 * Measures one pattern against IPv6 client addresses in both directions: addresses whose written
 * text contains the pattern, and addresses whose text lies inside it. The forms are disjoint, so
 * expose_ipv6 counts the hex form with the automaton and the two dotted forms as unions of IPv4
 * boxes, then adds the results. The other direction tries pieces of the pattern and keeps those
 * that parse and that ipv6_text writes back unchanged. ipv6_text must therefore agree with the
 * forms the counters assume, or the total drifts.
 */
#include "check/exposure/ipv6_exposure.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace kavrel::check {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::size_t longest_text = 45;

// The first longest run of two or more zero groups, as [start, start + size).
std::pair<int, int> longest_zero_run(const ipv6_address& a) {
  // Starting at 1 keeps a lone zero group from winning, and the strict comparison below keeps the
  // first of equal runs. 1:0:0:2:0:0:0:3 gives {4, 3}; with no run the result is {-1, 0}.
  int best = -1, best_size = 1;
  for (int start = 0; start < 8;) {
    int end = start;
    while (end < 8 && a[static_cast<std::size_t>(end)] == 0) ++end;
    if (end - start > best_size) best = start, best_size = end - start;
    start = end == start ? start + 1 : end;
  }
  return {best, best < 0 ? 0 : best_size};
}

// A group's text, as hex_group_text gives it, without a string of its own.
void append_group(std::string& text, std::uint16_t group) {
  char digits[4];
  std::size_t size = 0;
  // Digits come out lowest first and are appended in reverse. The body runs before the test, so
  // group 0 still writes "0".
  do digits[size++] = hex_digits[group & 15], group = static_cast<std::uint16_t>(group >> 4);
  while (group != 0);
  while (size > 0) text += digits[--size];
}

}  // namespace

ipv6_form written_form(const ipv6_address& a) {
  if (!std::all_of(a.begin(), a.begin() + 5, [](std::uint16_t g) { return g == 0; }))
    return ipv6_form::hex;
  if (a[5] == 0xffff) return ipv6_form::mapped;
  return a[5] == 0 && a[6] != 0 ? ipv6_form::compatible : ipv6_form::hex;
}

ipv4_address embedded_ipv4(const ipv6_address& a) {
  return ipv4_address{a[6]} << 16 | a[7];
}

std::string ipv6_text(const ipv6_address& a) {
  ipv6_form form = written_form(a);
  if (form == ipv6_form::mapped) return std::string(mapped_lead) + ipv4_text(embedded_ipv4(a));
  if (form == ipv6_form::compatible) return std::string(compat_lead) + ipv4_text(embedded_ipv4(a));
  auto [run, run_size] = longest_zero_run(a);
  std::string text;
  text.reserve(39);
  for (int g = 0; g < 8; ++g) {
    if (g == run) {
      text += "::";
      // The loop's own increment supplies the last step past the run.
      g += run_size - 1;
      continue;
    }
    // After "::" the text already ends in a colon, so a third must not be added.
    if (!text.empty() && text.back() != ':') text += ':';
    append_group(text, a[static_cast<std::size_t>(g)]);
  }
  return text;
}

bool parse_ipv6(std::string_view text, ipv6_address& address) {
  // The limit must be checked before the copy, which leaves one byte for the terminator inet_pton
  // needs. On failure `address` is left as it was.
  if (text.size() > longest_text) return false;
  char copy[longest_text + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, copy, bytes) != 1) return false;
  for (std::size_t g = 0; g < 8; ++g)
    address[g] = static_cast<std::uint16_t>(bytes[2 * g] << 8 | bytes[2 * g + 1]);
  return true;
}

wide_count count_hex_holding(std::string_view pattern, const std::vector<std::uint16_t>* groups) {
  // The automaton has moves only for hex digits and colons, so other patterns must stop here; they
  // count as zero, as does an empty one.
  if (!hex_automaton::could_occur(pattern)) return {};
  hex_firsts found = count_hex_firsts(hex_automaton({{pattern, 0}}), groups);
  // The only place is 0, so there is at most one entry, and none when no text holds the pattern.
  return found.empty() ? wide_count() : found[0].second;
}

}  // namespace kavrel::check

namespace kavrel::check {

void add_lead_holding_boxes(std::string_view lead, std::string_view pattern, std::uint32_t place,
                            octet_set_pool& pool, std::vector<ipv4_box>& boxes) {
  if (pattern.empty()) return;
  // The lead is part of each such text, so one box covers them and the narrower boxes below would
  // add nothing.
  if (lead.find(pattern) != std::string_view::npos)
    return boxes.push_back({0, 0, {pool.named('*', "")}, place});
  add_holding_boxes(pattern, place, pool, boxes);
  // The pattern begins inside the lead and ends inside the address.
  for (std::size_t in_lead = 1; in_lead < pattern.size(); ++in_lead)
    if (lead.ends_with(pattern.substr(0, in_lead)))
      add_beginning_boxes(pattern.substr(in_lead), place, pool, boxes);
}

void add_mapped_holding_boxes(std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                              std::vector<ipv4_box>& boxes) {
  add_lead_holding_boxes(mapped_lead, pattern, place, pool, boxes);
}

namespace {

// The servers' texts begin and end with a hex digit or "::": whether `c`,
// with `beside` next to it, may be such a text's first or last byte.
bool bounds_a_text(char c, char beside) {
  return c == ':' ? beside == ':' : hex_digits.find(c) != std::string_view::npos;
}

// Adds those whose text begins at `start` of `pattern`.
void held_from(std::string_view pattern, std::size_t start, std::vector<ipv6_address>& held) {
  std::size_t longest = std::min(longest_text, pattern.size() - start);
  for (std::size_t size = 2; size <= longest; ++size) {
    std::string_view text = pattern.substr(start, size);
    char last = text.back();
    // Each longer piece would contain this byte too, so the search from this start ends. A dot may
    // only occur inside a text, so it passes here and is refused as a last byte below.
    if (last != ':' && last != '.' && hex_digits.find(last) == std::string_view::npos) break;
    if (!bounds_a_text(last, text[size - 2])) continue;
    ipv6_address address;
    // Writing the address back rejects other spellings: "::01" parses, but its text is "::1".
    if (parse_ipv6(text, address) && ipv6_text(address) == text) held.push_back(address);
  }
}

}  // namespace

std::vector<ipv6_address> held_ipv6(std::string_view pattern) {
  std::vector<ipv6_address> held;
  if (pattern.find(':') == std::string_view::npos) return held;  // in every address's text
  for (std::size_t start = 0; start + 1 < pattern.size(); ++start)
    if (bounds_a_text(pattern[start], pattern[start + 1])) held_from(pattern, start, held);
  // A pattern may contain the same text twice, as "::1,::1" does, and a repeat would inflate the
  // total.
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

ipv6_exposure expose_ipv6(std::string_view pattern, octet_set_pool& pool, std::size_t listed) {
  ipv6_exposure shown;
  shown.hex_holding = count_hex_holding(pattern);
  std::vector<ipv4_box> boxes, compat_boxes;
  add_mapped_holding_boxes(pattern, 0, pool, boxes);
  add_lead_holding_boxes(compat_lead, pattern, 0, pool, compat_boxes);
  ipv4_union mapped(pool, boxes);
  shown.mapped_holding = mapped.tally();
  shown.mapped_blocks = mapped.blocks(listed);
  compat_exposure compat;
  // "1.2" gives equal lists, so the union already built serves both. "ffff" lies in the mapped
  // lead but not in "::", so the compatible side needs its own.
  if (same_boxes(boxes, compat_boxes)) {
    compat = compat_union(pool, compat_boxes, mapped, listed, &shown.mapped_blocks);
  } else {
    ipv4_union own(pool, compat_boxes);
    compat = compat_union(pool, compat_boxes, own, listed);
  }
  shown.compat_holding = compat.tally;
  shown.compat_blocks = std::move(compat.blocks);
  shown.held = held_ipv6(pattern);
  shown.admitted = shown.hex_holding;
  shown.admitted += wide_count(shown.mapped_holding.count);
  shown.admitted += wide_count(shown.compat_holding.count);
  shown.admitted += wide_count(shown.held.size());
  // An address both holds the pattern and is held in it only when it is
  // the pattern itself.
  ipv6_address itself;
  // "::1" is counted once among the texts that hold it and once in `held`, so one is taken off.
  // "::01" is no address's written text and needs no correction.
  if (parse_ipv6(pattern, itself) && ipv6_text(itself) == pattern) shown.admitted -= wide_count(1);
  return shown;
}

}  // namespace kavrel::check
