// The packed tables of the patterns' automaton against plain searches:
// the patterns inside a client, and the values of a run of states read
// back as they were set.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/index/aho_corasick.hpp"
#include "check/index/sparse_values.hpp"

namespace {

struct automaton_case {
  const char* name;
  std::string alphabet;
  int patterns;
  std::size_t longest;
};

// The lowest pattern inside each client, as searching the client for each
// pattern in turn finds it: over many short patterns of a wide alphabet
// (the states one byte deep step through tables of their own) and over
// few of a narrow one (they do not).
TEST(Automaton, FirstInsideAsSearchingForEach) {
  const std::vector<automaton_case> cases = {
      {"many short patterns, wide alphabet", "abcdefghijklmnopqrst", 3000, 6},
      {"many patterns, two bytes", "ab", 2000, 14},
      {"few patterns", "ab.", 40, 5},
  };
  std::mt19937 random(29);
  for (const automaton_case& c : cases) {
    auto text = [&](std::size_t longest) {
      std::string t(1 + random() % longest, ' ');
      for (char& b : t) b = c.alphabet[random() % c.alphabet.size()];
      return t;
    };
    std::vector<std::string> patterns;
    for (int i = 0; i < c.patterns; ++i) patterns.push_back(text(c.longest));
    std::vector<std::string_view> views(patterns.begin(), patterns.end());
    kavrel::check::aho_corasick automaton(views, kavrel::check::aho_corasick::use::first_inside);
    for (int k = 0; k < 300; ++k) {
      std::string client = text(40);
      std::uint32_t expected = kavrel::check::aho_corasick::none;
      for (std::size_t i = 0; i < patterns.size() && expected == automaton.none; ++i) {
        if (client.find(patterns[i]) != std::string::npos) expected = static_cast<std::uint32_t>(i);
      }
      ASSERT_EQ(automaton.first_inside(client), expected) << c.name << " client " << client;
    }
  }
}

struct run_case {
  const char* name;
  std::size_t length;  // of the run; indices past it are read too
  bool (*has)(std::size_t index);
};

TEST(SparseValues, ReadAsSet) {
  const std::vector<run_case> cases = {
      {"none", 200, [](std::size_t) { return false; }},
      {"few, packed", 1000, [](std::size_t i) { return i % 97 == 1; }},
      {"one a word, packed", 300, [](std::size_t i) { return i % 64 == 63; }},
      {"a third, packed", 1000, [](std::size_t i) { return i % 3 == 1; }},
      {"half, by index", 1000, [](std::size_t i) { return i % 2 == 0; }},
      {"two of three, by index", 1000, [](std::size_t i) { return i % 3 != 1; }},
      {"every one, by index", 130, [](std::size_t) { return true; }},
  };
  for (const run_case& c : cases) {
    kavrel::check::sparse_values values;
    std::map<std::size_t, std::uint32_t> expected;
    for (std::size_t i = 0; i < c.length; ++i) {
      if (!c.has(i)) continue;
      auto value = static_cast<std::uint32_t>(i * 7 + 3);
      values.set(i, value);
      expected[i] = value;
      // Readable while the run grows: the values before it, none after.
      ASSERT_EQ(values.get(i, 0xABCD), value) << c.name << " " << i;
      ASSERT_EQ(values.get(i + 1, 0xABCD), 0xABCDU) << c.name << " " << i;
    }
    for (int whole = 0; whole < 2; ++whole) {
      if (whole == 1) values.finish();
      for (std::size_t i = 0; i < c.length + 70; ++i) {
        auto at = expected.find(i);
        EXPECT_EQ(values.get(i, 0xABCD), at == expected.end() ? 0xABCDU : at->second)
            << c.name << (whole == 1 ? " finished" : "") << " index " << i;
      }
    }
  }
}

}  // namespace
