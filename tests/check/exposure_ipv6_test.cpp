// Whom patterns admit among the IPv6 clients: counts against enumeration
// over addresses whose groups take a few values, the text form against the
// C library's, and the IPv4-mapped part against the request program's own
// matching.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "access/host_match.hpp"
#include "check/exposure/ipv4_exposure.hpp"
#include "check/exposure/ipv4_first_octet_boxes.hpp"
#include "check/exposure/ipv6_exposure.hpp"
#include "check/exposure/ipv6_held.hpp"
#include "check/exposure/ipv6_hex_walk.hpp"
#include "check/exposure/ipv6_union.hpp"

namespace kavrel::check {
namespace {

// Addresses with no two zero groups side by side.
wide_count without_zero_pairs() {
  wide_count before(1), last(65536);
  for (int groups = 2; groups <= 8; ++groups) {
    wide_count next = last.times(65535);
    next += before.times(65535);
    before = last, last = next;
  }
  return last;
}

wide_count all_but(const wide_count& some) {
  wide_count rest = wide_count::power_of_two(128);
  rest -= some;
  return rest;
}

TEST(Ipv6Exposure, HandWorkedCounts) {
  octet_set_pool pool;
  struct row {
    std::string_view pattern;
    wide_count admitted;
  };
  const std::vector<row> rows = {
      {":", wide_count::power_of_two(128)},
      {"::", all_but(without_zero_pairs())},
      {":::", wide_count(1)},  // only "::" itself, held in it
      {"ff:10.1", wide_count(111 * 65536)},
      {"10.1.2.", wide_count(2 * 768)},  // mapped and IPv4-compatible
      // ::0.b.c.d but for ::0.0.c.d, written in hex; and "::".
      {"::0.", wide_count((1u << 24) - (1u << 16) + 1)},
      {":0.0.", wide_count(65536)},  // mapped only
      // ::1.2.3.4 and ::1.2.3.40 to ::1.2.3.49; ::1 and ::.
      {"::1.2.3.4", wide_count(13)},
      {"G", wide_count()},
      {"", wide_count()},
  };
  for (const row& r : rows)
    EXPECT_EQ(expose_ipv6(r.pattern, pool, 0).admitted.decimal(), r.admitted.decimal())
        << r.pattern;
}

TEST(Ipv6Exposure, CountsShownExactlyAndAsAPowerOfTwo) {
  EXPECT_EQ(wide_count::power_of_two(128).decimal(), "340282366920938463463374607431768211456");
  EXPECT_EQ(power_of_two_text(wide_count::power_of_two(128)), "2^128");
  EXPECT_EQ(power_of_two_text(all_but(wide_count::power_of_two(32))), "2^127.99");
  EXPECT_EQ(power_of_two_text(wide_count(768)), "2^9.58");
  EXPECT_EQ(power_of_two_text(wide_count()), "0");
}

// The address whose groups are the digits of `index` in base values.size().
ipv6_address address_numbered(std::uint64_t index, const std::vector<std::uint16_t>& values) {
  ipv6_address a;
  for (std::size_t g = 8; g-- > 0; index /= values.size()) a[g] = values[index % values.size()];
  return a;
}

std::string library_text(const ipv6_address& a) {
  unsigned char bytes[16];
  for (std::size_t g = 0; g < 8; ++g)
    bytes[2 * g] = std::uint8_t(a[g] >> 8), bytes[2 * g + 1] = std::uint8_t(a[g]);
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, bytes, text, sizeof text) ? text : "";
}

TEST(Ipv6Exposure, CountsEqualEnumerationOverFewGroupValues) {
  const std::vector<std::uint16_t> values = {0, 1, 0xa, 0x10, 0xffff, 0x1a0};
  const std::vector<std::string_view> patterns = {
      "::",  ":0:",  "1::",  "::1", "a:1", "0:0", "ff",
      ":10", "1a0:", "::a:", "0",   "f:1", ":",   "1:0:1"};
  std::vector<std::uint64_t> counted(patterns.size(), 0), first(patterns.size(), 0);
  std::uint64_t total = 1;
  for (int g = 0; g < 8; ++g) total *= values.size();
  for (std::uint64_t index = 0; index < total; ++index) {
    ipv6_address a = address_numbered(index, values);
    std::string text = ipv6_text(a);
    // The servers write what the C library writes.
    ASSERT_EQ(text, library_text(a));
    if (written_form(a) != ipv6_form::hex) continue;
    bool found = false;
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      bool holds = find_substring(text, patterns[p]) >= 0;
      counted[p] += holds ? 1u : 0u;
      if (holds && !found) ++first[p], found = true;
    }
  }
  std::vector<hex_automaton::entry> all;
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    EXPECT_EQ(count_hex_holding(patterns[p], &values).decimal(), wide_count(counted[p]).decimal())
        << patterns[p];
    all.push_back({patterns[p], static_cast<std::uint32_t>(p)});
  }
  // The patterns together, each text counted by the first it holds.
  std::vector<std::string> firsts(patterns.size(), "0");
  for (const auto& [place, count] : count_hex_firsts(hex_automaton(all), &values))
    firsts[place] = count.decimal();
  for (std::size_t p = 0; p < patterns.size(); ++p)
    EXPECT_EQ(firsts[p], wide_count(first[p]).decimal()) << patterns[p];
}

// The groups' texts grown digit by digit against every one of the 65536
// groups listed.
TEST(Ipv6Exposure, AllGroupsAsGrownAndAsListed) {
  std::vector<std::uint16_t> every(65536);
  for (std::size_t g = 0; g < every.size(); ++g) every[g] = static_cast<std::uint16_t>(g);
  for (std::string_view pattern : {"1", "0:", "ffff", ":a0", "10:0", "f:f", "abcd:", "::1", "1::"})
    EXPECT_EQ(count_hex_holding(pattern).decimal(), count_hex_holding(pattern, &every).decimal())
        << pattern;
}

// The IPv4 addresses within IPv6 ones: ::ffff:a.b.c.d and ::a.b.c.d.
TEST(Ipv6Exposure, EmbeddedIpv4VerdictsAreTheRequestProgramsOwn) {
  octet_set_pool pool;
  const std::vector<std::string_view> patterns = {
      "ff:1", ":1.2", "::ffff:10.1.", "fff", "f:", "1.2.3.4", ":ffff:", "5", "ffff:1", "::1.", ":"};
  std::mt19937 random(6);
  for (std::string_view lead : {mapped_lead, compat_lead}) {
    for (std::string_view pattern : patterns) {
      std::vector<ipv4_box> boxes;
      add_lead_holding_boxes(lead, pattern, 0, pool, boxes);
      ipv4_union embedded(pool, boxes);
      for (int i = 0; i < 4000; ++i) {
        auto v4 = static_cast<ipv4_address>(random()) | 0x00010000;
        if (i % 4 == 0) v4 = (v4 & 0xff) | 0x01020300;  // near 1.2.3.4
        std::uint16_t six = lead == mapped_lead ? 0xffff : 0;
        ipv6_address a = {0, 0, 0, 0, 0, six, std::uint16_t(v4 >> 16), std::uint16_t(v4)};
        std::string text = ipv6_text(a);
        ASSERT_EQ(text, std::string(lead) + ipv4_text(v4));
        EXPECT_EQ(embedded.admits(v4), find_substring(text, pattern) >= 0)
            << pattern << " " << text;
      }
    }
  }
}

// Of the texts ::a.b.c.d, those of ::0.0.c.d are not written so: for a
// pattern without a colon, the addresses whose IPv4 text holds it but for
// those of 0.0.0.0/16.
TEST(Ipv6Exposure, CompatibleCountsLeaveOutTheLowest) {
  octet_set_pool pool;
  for (std::string_view pattern : {"0.5.7", "1", "0", "0.0", "10.1.2.", ".0.", "255.255.255.255"}) {
    std::uint64_t low = 0;
    for (ipv4_address v4 = 0; v4 < 65536; ++v4)
      low += find_substring(ipv4_text(v4), pattern) >= 0 ? 1u : 0u;
    EXPECT_EQ(expose_ipv6(pattern, pool, 0).compat_holding.count,
              expose_ipv4(pattern, pool, 0).holding - low)
        << pattern;
  }
  // Blocks that take in all of 0.0.0.0/16 are split around it.
  struct row {
    std::string_view pattern;
    std::uint64_t blocks;
    std::vector<std::string> first;
  };
  const std::vector<row> rows = {
      {"::0.", 8, {"0.1.0.0/16", "0.2.0.0/15", "0.4.0.0/14"}},
      {":", 16, {"0.1.0.0/16", "0.2.0.0/15", "0.4.0.0/14"}},
  };
  auto blocks_of = [](const std::vector<ipv4_block>& blocks, std::size_t from) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < blocks.size(); ++i) texts.push_back(block_text(blocks[i]));
    return texts;
  };
  for (const row& r : rows) {
    ipv6_exposure shown = expose_ipv6(r.pattern, pool, 3);
    EXPECT_EQ(shown.compat_holding.blocks, r.blocks) << r.pattern;
    EXPECT_EQ(blocks_of(shown.compat_blocks, 0), r.first) << r.pattern;
  }
  // Others lose those inside it: here 0.0.5.7, 0.0.5.70/31 and
  // 0.0.5.72/29, the first of the IPv4 addresses' blocks.
  for (std::string_view pattern : {"0.0.5.7", "0.5.7"}) {
    ipv6_exposure shown = expose_ipv6(pattern, pool, 3);
    ipv4_exposure v4 = expose_ipv4(pattern, pool, 6);
    EXPECT_EQ(shown.compat_holding.blocks, v4.admitted.blocks - 3) << pattern;
    EXPECT_EQ(blocks_of(shown.compat_blocks, 0), blocks_of(v4.blocks, 3)) << pattern;
  }
}

TEST(Ipv6Exposure, AddressesHeldInAPattern) {
  octet_set_pool pool;
  std::vector<std::string> held;
  for (const ipv6_address& a : expose_ipv6("x2001:db8::1y", pool, 0).held)
    held.push_back(ipv6_text(a));
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"1:db8::", "1:db8::1", "2001:db8::", "2001:db8::1",
                                            "8::", "8::1", "::", "::1", "b8::", "b8::1",
                                            "db8::", "db8::1"}));
}

// A file's patterns together against each one's own count, where one is
// contained in another, the same or disjoint from it; the additions always
// add up to the whole.
TEST(Ipv6Exposure, AUsersFileTogether) {
  octet_set_pool pool;
  auto alone = [&](std::string_view pattern) { return expose_ipv6(pattern, pool, 0).admitted; };
  auto sum = [](wide_count a, const wide_count& b) { return a += b; };
  auto less = [](wide_count a, const wide_count& b) { return a -= b; };
  struct row {
    std::string_view name;
    std::vector<std::string_view> patterns;
    std::vector<wide_count> added;
  };
  const std::vector<row> rows = {
      {"one", {"2001:db8::1"}, {alone("2001:db8::1")}},
      {"the same twice", {"1:0", "1:0"}, {alone("1:0"), {}}},
      {"inside the one before", {"f", "ff", "fff"}, {alone("f"), {}, {}}},
      {"holding the one before", {"fff", "f"}, {alone("fff"), less(alone("f"), alone("fff"))}},
      {"disjoint",
       {"1:2:3:4:5:6:7:8", "ffff:10.1", "1.2.3."},
       {alone("1:2:3:4:5:6:7:8"), alone("ffff:10.1"), alone("1.2.3.")}},
      // The first admits 10.1.2.3 and 10.1.2.30 to 10.1.2.39 mapped.
      {"mapped, some inside the other",
       {"::ffff:10.1.2.3", ":10.1.2."},
       {alone("::ffff:10.1.2.3"), less(alone(":10.1.2."), wide_count(11))}},
      // "x::1y" admits only "::" and "::1", both of which "::1" admits.
      {"held, admitted before", {"::1", "x::1y"}, {alone("::1"), {}}},
      {"held, admitted after",
       {"x::1y", "::1"},
       {wide_count(2), less(alone("::1"), wide_count(2))}},
      // a::1, a::, ::1 and ::; then b::1 and b::.
      {"held in both", {"xa::1y", "xb::1y"}, {wide_count(4), wide_count(2)}},
      {"IPv4-compatible, some inside the other",
       {"::1.2.3.4", "::1.2.3."},
       {alone("::1.2.3.4"), less(alone("::1.2.3."), wide_count(13))}},
      {"all after the lowest", {"::0.", ":"}, {alone("::0."), less(alone(":"), alone("::0."))}},
      {"all before the lowest", {":", "::0."}, {alone(":"), {}}},
  };
  for (const row& r : rows) {
    ipv6_file_exposure together = expose_ipv6_file(r.patterns, pool, 0);
    wide_count all;
    for (std::size_t p = 0; p < r.patterns.size(); ++p) {
      EXPECT_EQ(together.added[p].decimal(), r.added[p].decimal()) << r.name << " " << p;
      all += together.added[p];
    }
    EXPECT_EQ(together.admitted.decimal(), all.decimal()) << r.name;
    EXPECT_EQ(together.admitted.decimal(),
              std::accumulate(r.added.begin(), r.added.end(), wide_count(), sum).decimal())
        << r.name;
  }
}

// A file's IPv4-mapped and "::a.b.c.d" addresses are walked one first
// octet at a time; a walk of all their boxes at once must give the same
// counts, blocks, first patterns and addresses of 0.0.0.0/16. Patterns far
// apart make the first octets' lists take longer steps.
std::vector<std::string> embedded_file(std::initializer_list<std::size_t> gaps) {
  std::vector<std::string> lines = {
      "::ffff:10.1.2.3", ":10.1.2.", "10.1.",   "x::1.2.3.4y",    "::1.2.3.", "1.2.3.4", "f:1",
      ":0.0.",           "::0.",     "0.0.5.7", "::ffff:10.1.2.3"};
  for (std::size_t gap : gaps) {
    lines.insert(lines.end(), gap, "x");
    std::string k = std::to_string(gap % 251);
    lines.insert(lines.end(),
                 {"x::ffff:10." + k + ".9.9y", "::10." + k + ".3.", "a::2." + k + ".5"});
  }
  return lines;
}

void expect_walked_as_all_at_once(const std::vector<std::string_view>& patterns, ipv6_form form) {
  octet_set_pool pool;
  pattern_boxes given = embedded_pattern_boxes(form);
  std::vector<std::uint64_t> added(patterns.size(), 0);
  ipv4_file_union walked(patterns, pool, given, &added);
  std::vector<ipv4_box> boxes;
  std::string_view lead = form == ipv6_form::mapped ? mapped_lead : compat_lead;
  for (std::uint32_t place = 0; place < patterns.size(); ++place) {
    add_lead_holding_boxes(lead, patterns[place], place, pool, boxes);
    for (const ipv6_address& a : held_ipv6(patterns[place]))
      if (written_form(a) == form) boxes.push_back(address_box(embedded_ipv4(a), place, pool));
  }
  ipv4_union all(pool, boxes, true);
  EXPECT_EQ(walked.all().tally().count, all.tally().count);
  EXPECT_EQ(walked.all().tally().blocks, all.tally().blocks);
  auto texts = [](const std::vector<ipv4_block>& blocks) {
    std::vector<std::string> out;
    for (const ipv4_block& b : blocks) out.push_back(block_text(b));
    return out;
  };
  EXPECT_EQ(texts(walked.all().blocks(40)), texts(all.blocks(40)));
  EXPECT_EQ(walked.all().firsts(), all.firsts());
  compat_exposure low = compat_union(pool, walked.low_boxes(), walked.all(), 40);
  compat_exposure low_all = compat_union(pool, boxes, all, 40);
  EXPECT_EQ(low.tally.count, low_all.tally.count);
  EXPECT_EQ(low.tally.blocks, low_all.tally.blocks);
  EXPECT_EQ(texts(low.blocks), texts(low_all.blocks));
  std::sort(low.low_firsts.begin(), low.low_firsts.end());
  std::sort(low_all.low_firsts.begin(), low_all.low_firsts.end());
  EXPECT_EQ(low.low_firsts, low_all.low_firsts);
}

TEST(Ipv6Exposure, AFilesEmbeddedIpv4ByFirstOctet) {
  for (const std::vector<std::string>& lines :
       {embedded_file({}), embedded_file({100, 200, 20000})}) {
    std::vector<std::string_view> patterns(lines.begin(), lines.end());
    for (ipv6_form form : {ipv6_form::mapped, ipv6_form::compatible}) {
      SCOPED_TRACE(lines.size());
      SCOPED_TRACE(form == ipv6_form::mapped ? "mapped" : "compatible");
      expect_walked_as_all_at_once(patterns, form);
    }
  }
}

// The automaton against a plain search: after each byte of random texts,
// the first place among the patterns that end there, for patterns that
// share beginnings and ends so that a step often falls back.
TEST(Ipv6Exposure, AutomatonFindsTheFirstPatternEndingAtEachByte) {
  std::mt19937 random(13);
  auto text_of = [&](std::size_t most) {
    std::string text;
    for (std::size_t n = 1 + random() % most; n > 0; --n) text += "0:1:a:f:"[random() % 8];
    return text;
  };
  std::vector<std::string> patterns = {"1", "1:a", ":a:", "a:1", "::", "f", "0:1:a:f", "1:a"};
  for (int i = 0; i < 200; ++i) patterns.push_back(text_of(9));
  std::vector<hex_automaton::entry> entries;
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    entries.push_back({patterns[place], place});
  hex_automaton automaton(entries);
  for (int t = 0; t < 300; ++t) {
    std::string text = text_of(40);
    std::uint32_t node = 0;
    for (std::size_t end = 1; end <= text.size(); ++end) {
      node = automaton.step(node, text[end - 1]);
      std::uint32_t first = hex_automaton::none;
      for (std::uint32_t place = 0; place < patterns.size() && first == hex_automaton::none;
           ++place)
        if (std::string_view(text).substr(0, end).ends_with(patterns[place])) first = place;
      ASSERT_EQ(automaton.first(node), first) << text.substr(0, end);
    }
  }
}

// Each address held in a file's patterns once, with the first pattern
// that holds it, against keeping them all; in a file this small the
// rough first pass takes many addresses for shared.
TEST(Ipv6Exposure, EachAddressHeldOnceWithItsFirstPattern) {
  std::vector<std::string> lines = {"x::1y",     "::1",      "a::1",           "2001:db8::1",
                                    "x",         "1:db8::1", "::ffff:1.2.3.4", "x::ffff:1.2.3.4y",
                                    "::1.2.3.4", "a::1"};
  std::mt19937 random(28);
  for (int i = 0; i < 300; ++i) {
    std::string line = "2001:db8:";
    line += "1abf"[random() % 4], line += ':', line += "0f"[random() % 2], line += "::";
    line += "1a"[random() % 2];
    lines.push_back(line);
  }
  std::vector<std::string_view> patterns(lines.begin(), lines.end());
  for (ipv6_form form : {ipv6_form::hex, ipv6_form::mapped, ipv6_form::compatible}) {
    std::map<ipv6_address, std::uint32_t> first;
    for (std::uint32_t place = 0; place < patterns.size(); ++place)
      for (const ipv6_address& a : held_ipv6(patterns[place]))
        if (written_form(a) == form) first.emplace(a, place);
    std::vector<std::pair<ipv6_address, std::uint32_t>> met;
    each_held_once(patterns, form,
                   [&](const ipv6_address& a, std::uint32_t place) { met.emplace_back(a, place); });
    std::sort(met.begin(), met.end());
    using held_list = std::vector<std::pair<ipv6_address, std::uint32_t>>;
    EXPECT_EQ(met, held_list(first.begin(), first.end()));
  }
}

}  // namespace
}  // namespace kavrel::check
