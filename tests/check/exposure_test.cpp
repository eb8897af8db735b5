// Whom patterns admit among the IPv4 clients: exact figures worked out by
// hand, and each verdict of the walk held against the request program's own
// matching for sampled clients.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "access/host_match.hpp"
#include "check/exposure/ipv4_exposure.hpp"

namespace kavrel::check {
namespace {

std::vector<std::string> texts(const std::vector<ipv4_block>& blocks) {
  std::vector<std::string> out;
  for (const ipv4_block& block : blocks) out.push_back(block_text(block));
  return out;
}

constexpr std::uint64_t space = ipv4_space;

struct exposure_row {
  const char* name;
  std::string_view pattern;
  std::uint64_t admitted, blocks, holding;
  std::vector<std::string> first_blocks;  // the first eight
};

// 122 and 212 octet values have no "1" and no "0" in their text.
const std::vector<exposure_row> exposure_rows = {
    {"trailing dot", "10.1.2.", 768, 3, 768, {"10.1.2.0/24", "110.1.2.0/24", "210.1.2.0/24"}},
    {"two octets",
     "10.1.",
     6 * 65536,
     3 + 3 * 256,
     6 * 65536,
     {"0.10.1.0/24", "0.110.1.0/24", "0.210.1.0/24", "1.10.1.0/24", "1.110.1.0/24", "1.210.1.0/24",
      "2.10.1.0/24", "2.110.1.0/24"}},
    {"full address",
     "10.1.2.5",
     34,
     13,
     33,
     {"0.1.2.5/32", "10.1.2.5/32", "10.1.2.50/31", "10.1.2.52/30", "10.1.2.56/30", "110.1.2.5/32",
      "110.1.2.50/31", "110.1.2.52/30"}},
    {"addresses inside",
     "192.168.100.25",
     12,
     8,
     7,
     {"2.168.100.2/32", "2.168.100.25/32", "92.168.100.2/32", "92.168.100.25/32",
      "192.168.100.2/32", "192.168.100.25/32", "192.168.100.250/31", "192.168.100.252/30"}},
    {"one digit",
     "1",
     space - 122ull * 122 * 122 * 122,
     45771375,
     space - 122ull * 122 * 122 * 122,
     {"0.0.0.1/32", "0.0.0.10/31", "0.0.0.12/30", "0.0.0.16/30", "0.0.0.21/32", "0.0.0.31/32",
      "0.0.0.41/32", "0.0.0.51/32"}},
    {"zero", "0", space - 212ull * 212 * 212 * 212, 0, space - 212ull * 212 * 212 * 212, {}},
    {"dot", ".", space, 1, space, {"0.0.0.0/0"}},
    {"between letters", "x10.1.2.5y", 2, 2, 0, {"0.1.2.5/32", "10.1.2.5/32"}},
    {"no octet", "256", 0, 0, 0, {}},
    {"two dots", "1..1", 0, 0, 0, {}},
    {"empty", "", 0, 0, 0, {}},
    {"too long", "1111111111111111", 0, 0, 0, {}},
    {"leading zero", "10.01.2.5", 0, 0, 0, {}},
};

TEST(Ipv4Exposure, CountsBlocksAndTheFirstBlocks) {
  octet_set_pool pool;
  for (const exposure_row& row : exposure_rows) {
    ipv4_exposure shown = expose_ipv4(row.pattern, pool, 8);
    EXPECT_EQ(shown.admitted.count, row.admitted) << row.name;
    // Zero blocks beside a nonzero admitted count means the row leaves the block count unchecked,
    // as "zero" does. A row that admits nothing must really have zero blocks.
    if (row.blocks != 0 || row.admitted == 0) {
      EXPECT_EQ(shown.admitted.blocks, row.blocks) << row.name;
    }
    EXPECT_EQ(shown.holding, row.holding) << row.name;
    // An empty list is likewise skipped unless the row admits nothing, and then no block may be
    // shown.
    if (!row.first_blocks.empty() || row.admitted == 0) {
      EXPECT_EQ(texts(shown.blocks), row.first_blocks) << row.name;
    }
  }
}

struct file_row {
  const char* name;
  std::vector<std::string_view> patterns;
  std::uint64_t admitted;
  std::vector<std::uint64_t> added;
};

const std::vector<file_row> file_rows = {
    {"wider after narrower", {"10.1.2.5", "10.1.2."}, 769, {34, 735}},
    {"narrower after wider", {"10.1.2.", "10.1.2.5", "."}, space, {768, 1, space - 769}},
    {"repeated",
     {"1", "x", "1"},
     space - 122ull * 122 * 122 * 122,
     {space - 122ull * 122 * 122 * 122, 0, 0}},
    {"held by two", {"a10.1.2.5", "b10.1.2.5b"}, 2, {2, 0}},
    {"none", {}, 0, {}},
};

TEST(Ipv4Exposure, AFileTogetherAndWhatEachPatternAdds) {
  octet_set_pool pool;
  for (const file_row& row : file_rows) {
    ipv4_file_exposure shown = expose_ipv4_file(row.patterns, pool, 4);
    EXPECT_EQ(shown.admitted.count, row.admitted) << row.name;
    EXPECT_EQ(shown.added, row.added) << row.name;
  }
}

// The file's walk takes the addresses held in its patterns one first octet
// at a time; a walk of every pattern's boxes at once must give the same.
const std::vector<std::vector<std::string_view>> together_rows = {
    {"10.1.2.5", "192.168.100.25", "x10.1.2.5y", "110.1.2.5", "10.1.2.5"},
    {"1.", "2.", "3.", "31.2.3.4", "1.2.3.4", "2.2.2.2", "4.1.1.1", "a4.1.1.2b"},
    {"255.255.255.255", "0.0.0.0", "25.25.25.25", "5.5.5.5", ".5", "55.", "1.2.3.4.5.6.7.8"},
    {"10.1.2.", "10.1.2.5", "1.1.1.1", "9", "9.9.9.99"},
    {"1.2.3.4", ".", "5.6.7.8"},
};

// The patterns must not be empty, since a failure message reads the first one.
void expect_a_walk_of_all_boxes(const std::vector<std::string_view>& patterns) {
  octet_set_pool pool;
  ipv4_file_exposure shown = expose_ipv4_file(patterns, pool, 40);
  std::vector<ipv4_box> boxes;
  // Each box is marked with the place of its pattern in the list before all of them go into one
  // union.
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    for (ipv4_box box : admitting_boxes(patterns[place], pool))
      box.pattern = place, boxes.push_back(box);
  ipv4_union all(pool, boxes);
  EXPECT_EQ(shown.admitted.count, all.tally().count) << patterns[0];
  // The block count covers the whole union, while the texts compared next stop at the first 40
  // blocks.
  EXPECT_EQ(shown.admitted.blocks, all.tally().blocks) << patterns[0];
  EXPECT_EQ(texts(shown.blocks), texts(all.blocks(40))) << patterns[0];
  // An address counts only for the first pattern that admits it, so the parts must sum to the
  // total with no overlap counted twice.
  std::uint64_t added = 0;
  for (std::uint64_t count : shown.added) added += count;
  EXPECT_EQ(added, shown.admitted.count) << patterns[0];
}

TEST(Ipv4Exposure, AFileTogetherIsAWalkOfAllItsBoxes) {
  for (const std::vector<std::string_view>& patterns : together_rows)
    expect_a_walk_of_all_boxes(patterns);
}

// The patterns that give boxes to one first octet are found by how far
// each is from the one before it: near, far, and very far. Each pattern
// after the filler admits addresses no other does.
TEST(Ipv4Exposure, AFileTogetherWithPatternsFarApart) {
  std::vector<std::string> lines = {"10.1.2.5", "2.10.1.", "5.5.5.5"};
  for (std::size_t far : std::initializer_list<std::size_t>{100, 200, 20000}) {
    lines.insert(lines.end(), far, "x");
    // The remainder stays within 0 to 250, a valid octet, and differs for the three distances:
    // 100, 200 and 171.
    std::string k = std::to_string(far % 251);
    lines.insert(lines.end(), {"x10." + k + ".9.9y", "10." + k + ".3.", "2." + k + ".5.5"});
  }
  // The views are taken only once the vector has stopped growing, because a reallocation would
  // leave earlier views pointing at moved strings.
  expect_a_walk_of_all_boxes(std::vector<std::string_view>(lines.begin(), lines.end()));
}

// Clients near the edges of what a pattern admits, and clients anywhere.
std::vector<ipv4_address> sampled_clients(ipv4_union& admitted, std::string_view pattern) {
  // Starts with the addresses written inside the pattern itself, which random clients would hardly
  // ever hit.
  std::vector<ipv4_address> clients = held_addresses(pattern);
  for (const ipv4_block& block : admitted.blocks(200)) {
    ipv4_address last =
        block.base + static_cast<ipv4_address>((std::uint64_t{1} << (32 - block.prefix)) - 1);
    // Takes both sides of each end of the block. A neighbour outside may belong to another block,
    // so no verdict is assumed for it here.
    for (ipv4_address a : {block.base - 1, block.base, block.base + 1, last - 1, last, last + 1})
      clients.push_back(a);
  }
  // The fixed seed gives the same clients on every run, so a failure can be repeated.
  std::mt19937 random(28);
  for (int i = 0; i < 3000; ++i) clients.push_back(static_cast<ipv4_address>(random()));
  return clients;
}

const std::vector<std::string_view> sampled_patterns = {
    "10.1.2.",
    "10.1.",
    "1",
    "25",
    "5.",
    ".25",
    ".1.",
    "1.1.1",
    "192.168.100.25",
    "0.0.0.0",
    "255.255.255.255",
    "x10.1.2.5y",
    "pc7.lab.example",
    "9",
    "99.",
    ".0.",
    "1.2.3.4.5",
    "12.34",
};

TEST(Ipv4Exposure, EachVerdictIsTheRequestProgramsOwn) {
  octet_set_pool pool;
  for (std::string_view pattern : sampled_patterns) {
    ipv4_union admitted(pool, admitting_boxes(pattern, pool));
    for (ipv4_address client : sampled_clients(admitted, pattern))
      EXPECT_EQ(admitted.admits(client), pattern_matches(ipv4_text(client), pattern))
          << pattern << " " << ipv4_text(client);
  }
}

TEST(Ipv4Exposure, AFilesVerdictIsAnyPatterns) {
  octet_set_pool pool;
  std::vector<ipv4_box> boxes;
  for (std::uint32_t place = 0; place < sampled_patterns.size(); ++place)
    for (ipv4_box box : admitting_boxes(sampled_patterns[place], pool))
      box.pattern = place, boxes.push_back(box);
  ipv4_union admitted(pool, boxes);
  std::mt19937 random(5);
  // "1" alone admits about 95 in 100 random clients, as 122^4 of the 256^4 addresses lack that
  // digit. Many draws are needed to leave about a thousand for the other patterns to decide.
  for (int i = 0; i < 20000; ++i) {
    auto client = static_cast<ipv4_address>(random());
    bool any = false;
    for (std::string_view pattern : sampled_patterns)
      any = any || pattern_matches(ipv4_text(client), pattern);
    EXPECT_EQ(admitted.admits(client), any) << ipv4_text(client);
  }
}

}  // namespace
}  // namespace kavrel::check
