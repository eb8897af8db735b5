// Whom patterns admit among the IPv4 clients, held against every address
// of the space, each asked of the request program's own matching. Slow: a
// walk over 2^32 texts, spread over every core.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "access/host_match.hpp"
#include "check/exposure/ipv4_exposure.hpp"

namespace kavrel::check {
namespace {

// Short digit runs, a dot at either end, full addresses, an address inside
// letters, the one-byte neighbours of the empty pattern, and texts that no
// address holds.
const std::vector<std::string_view> table = {
    "10.1.2.", "10.1.2.5",       "10.1.",           "1",          ".",  "0", "5.",
    ".25",     "192.168.100.25", "255.255.255.255", "x10.1.2.5y", "00",
};

// The fewest blocks of a run of addresses taken in order: `pending[d]` is
// the finished left half of 2^d addresses waiting for its right half.
struct streamed_tally {
  std::array<ipv4_tally, 25> pending{};

  void add(std::uint32_t index, bool admitted) {
    ipv4_tally t{admitted ? 1u : 0u, admitted ? 1u : 0u};
    unsigned d = 0;
    for (; (index >> d) & 1; ++d) t = joined(pending[d], t, std::uint64_t{1} << d);
    pending[d] = t;
  }
  static ipv4_tally joined(ipv4_tally low, ipv4_tally high, std::uint64_t half) {
    std::uint64_t count = low.count + high.count;
    return {count, count == 2 * half ? 1 : low.blocks + high.blocks};
  }
};

// What one /8 gives: each pattern's tally, the union's, and for each
// pattern the addresses it is the first to admit.
struct chunk_result {
  std::vector<ipv4_tally> patterns;
  ipv4_tally all;
  std::vector<std::uint64_t> firsts;
  std::vector<std::uint64_t> holding;
};

std::size_t write_octet(char* at, unsigned value) {
  std::string_view text = octet_text(value);
  std::memcpy(at, text.data(), text.size());
  return text.size();
}

chunk_result walk_chunk(unsigned first) {
  std::size_t n = table.size();
  std::vector<streamed_tally> tallies(n + 1);
  chunk_result result{std::vector<ipv4_tally>(n),
                      {},
                      std::vector<std::uint64_t>(n, 0),
                      std::vector<std::uint64_t>(n, 0)};
  char text[16];
  for (std::uint32_t index = 0; index < (1u << 24); ++index) {
    std::size_t size = write_octet(text, first);
    for (int shift = 16; shift >= 0; shift -= 8) {
      text[size++] = '.';
      size += write_octet(text + size, (index >> shift) & 255);
    }
    std::string_view client(text, size);
    std::size_t first_admitting = n;
    for (std::size_t p = 0; p < n; ++p) {
      // pattern_matches, with the way round that matched kept.
      bool holding = find_substring(client, table[p]) >= 0;
      bool admitted = holding || find_substring(table[p], client) >= 0;
      tallies[p].add(index, admitted);
      if (admitted && first_admitting == n) first_admitting = p;
      if (holding) ++result.holding[p];
    }
    tallies[n].add(index, first_admitting < n);
    if (first_admitting < n) ++result.firsts[first_admitting];
  }
  for (std::size_t p = 0; p < n; ++p) result.patterns[p] = tallies[p].pending[24];
  result.all = tallies[n].pending[24];
  return result;
}

// The 256 /8s joined into the whole space.
ipv4_tally whole(std::vector<ipv4_tally> level) {
  for (std::uint64_t half = std::uint64_t{1} << 24; level.size() > 1; half *= 2) {
    std::vector<ipv4_tally> up;
    for (std::size_t i = 0; i < level.size(); i += 2)
      up.push_back(streamed_tally::joined(level[i], level[i + 1], half));
    level = std::move(up);
  }
  return level[0];
}

std::vector<chunk_result> walk_space() {
  std::vector<chunk_result> chunks(256);
  std::atomic<unsigned> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      for (unsigned first; (first = next++) < 256;) chunks[first] = walk_chunk(first);
    });
  for (std::thread& worker : workers) worker.join();
  return chunks;
}

TEST(ExposureBruteForce, EveryIpv4TextAgreesWithTheCounts) {
  std::vector<chunk_result> chunks = walk_space();
  octet_set_pool pool;
  for (std::size_t p = 0; p < table.size(); ++p) {
    std::vector<ipv4_tally> level;
    std::uint64_t holding = 0;
    for (const chunk_result& chunk : chunks)
      level.push_back(chunk.patterns[p]), holding += chunk.holding[p];
    ipv4_tally expected = whole(level);
    ipv4_exposure shown = expose_ipv4(table[p], pool, 0);
    EXPECT_EQ(shown.admitted.count, expected.count) << table[p];
    EXPECT_EQ(shown.admitted.blocks, expected.blocks) << table[p];
    EXPECT_EQ(shown.holding, holding) << table[p];
  }
  std::vector<ipv4_tally> level;
  for (const chunk_result& chunk : chunks) level.push_back(chunk.all);
  ipv4_tally all = whole(level);
  ipv4_file_exposure file = expose_ipv4_file(table, pool, 0);
  EXPECT_EQ(file.admitted.count, all.count);
  EXPECT_EQ(file.admitted.blocks, all.blocks);
  for (std::size_t p = 0; p < table.size(); ++p) {
    std::uint64_t firsts = 0;
    for (const chunk_result& chunk : chunks) firsts += chunk.firsts[p];
    EXPECT_EQ(file.added[p], firsts) << table[p];
  }
}

}  // namespace
}  // namespace kavrel::check
