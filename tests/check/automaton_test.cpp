// The packed tables of the patterns' automaton against plain searches:
// the patterns inside a client, and the values of a run of states read
// back as they were set.
#include <gtest/gtest.h>

#include <algorithm>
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
  std::string other_bytes;  // that clients hold besides the alphabet
};

// The lowest pattern inside each client, as searching the client for each
// pattern in turn finds it: over many patterns of a wide alphabet and of a
// narrow one, and over few of a narrow one (the states one byte deep step
// through rows of their own), over few of a wide one (only the root has a
// row), and with clients holding bytes that no pattern has.
TEST(Automaton, FirstInsideAsSearchingForEach) {
  const std::vector<automaton_case> cases = {
      {"many short patterns, wide alphabet", "abcdefghijklmnopqrst", 3000, 6, ""},
      {"many patterns, two bytes", "ab", 2000, 14, ""},
      {"few patterns", "ab.", 40, 5, ""},
      {"few patterns, wide alphabet", "abcdefghijklmnopqrst", 5, 5, ""},
      {"clients with other bytes, wide", "abcdefghijklmnopqrst", 3000, 6, "-Z"},
      {"clients with other bytes, narrow", "ab", 2000, 14, "c\xff"},
  };
  std::mt19937 random(29);
  for (const automaton_case& c : cases) {
    auto text = [&](std::size_t longest, const std::string& bytes) {
      std::string t(1 + random() % longest, ' ');
      for (char& b : t) b = bytes[random() % bytes.size()];
      return t;
    };
    std::vector<std::string> patterns;
    for (int i = 0; i < c.patterns; ++i) patterns.push_back(text(c.longest, c.alphabet));
    std::vector<std::string_view> views(patterns.begin(), patterns.end());
    kavrel::check::aho_corasick automaton(views, kavrel::check::aho_corasick::use::first_inside);
    for (int k = 0; k < 300; ++k) {
      std::string client = text(40, c.alphabet + c.other_bytes);
      std::uint32_t expected = kavrel::check::aho_corasick::none;
      for (std::size_t i = 0; i < patterns.size() && expected == automaton.none; ++i) {
        if (client.find(patterns[i]) != std::string::npos) expected = static_cast<std::uint32_t>(i);
      }
      ASSERT_EQ(automaton.first_inside(client), expected) << c.name << " client " << client;
    }
  }
}

// Each short pattern's first holder among all the texts, as searching
// every other text for it finds it: the automaton holds the short ones
// alone, as the lint's holds those that may lie inside another, so the
// walk of a longer text fails through the rows of full steps. Over many
// patterns of a narrow alphabet, where rows reach states several bytes
// deep, and of a wide one.
TEST(Automaton, HoldersAsSearchingEachText) {
  const std::vector<automaton_case> cases = {
      {"many patterns, two bytes", "ab", 1500, 14, ""},
      {"many patterns, wide alphabet", "abcdefghijklmnopqrst", 4000, 6, ""},
  };
  std::mt19937 random(29);
  for (const automaton_case& c : cases) {
    std::vector<std::string> texts;
    for (int i = 0; i < c.patterns; ++i) {
      std::string t(1 + random() % c.longest, ' ');
      for (char& b : t) b = c.alphabet[random() % c.alphabet.size()];
      texts.push_back(t);
    }
    std::vector<std::string_view> all(texts.begin(), texts.end()), shorter;
    for (std::string_view t : all) shorter.push_back(t.size() <= c.longest / 2 ? t : "");
    kavrel::check::aho_corasick automaton(shorter, kavrel::check::aho_corasick::use::holders);
    std::vector<std::uint32_t> holders = automaton.holders(all);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::uint32_t expected = kavrel::check::aho_corasick::none;
      auto before = shorter.begin() + static_cast<std::ptrdiff_t>(i);
      bool sought = !shorter[i].empty() && std::find(shorter.begin(), before, shorter[i]) == before;
      for (std::size_t j = 0; j < texts.size() && sought && expected == automaton.none; ++j) {
        if (texts[j] != texts[i] && texts[j].find(texts[i]) != std::string::npos) {
          expected = static_cast<std::uint32_t>(j);
        }
      }
      ASSERT_EQ(holders[i], expected) << c.name << " pattern " << texts[i];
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
