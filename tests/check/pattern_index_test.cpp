// The index of a users file decides a client as the request program's own
// matching does: the same decision, the same first pattern, its line and
// which of the two holds the other.
#include "check/index/pattern_index.hpp"
#include "check/index/suffix_array.hpp"
#include "check/lint/users.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "access/host_match.hpp"
#include "base/streams.hpp"
#include "base/sys.hpp"
#include "harness/files.hpp"

namespace kavrel_test {
namespace {

std::string outcome(const kavrel::users_match& m) {
  if (!m.pattern)
    return m.decision == kavrel::access_decision::granted ? "granted, no pattern" : "denied";
  const kavrel::granting_pattern& p = *m.pattern;
  return std::string(p.in_identity ? "client holds " : "holds client ") + "'" +
         std::string(p.head.view()) + (p.head.overlong() ? "...'" : "'") + " size " +
         std::to_string(p.size) + " line " + std::to_string(p.line);
}

// What the request program's matching decides for the file's contents.
std::string core_outcome(const std::string& contents, const std::string& client) {
  int fd = memory_file(contents);
  kavrel::users_match m;
  {
    kavrel::in_stream in(fd);
    m = kavrel::match_users_file(in, client, kavrel::line_counting::on);
  }
  kavrel::close_fd(fd);
  return outcome(m);
}

std::string index_outcome(const kavrel::check::pattern_index& index, const std::string& client) {
  return outcome(index.decide(client));
}

struct decide_case {
  const char* name;
  std::string users;
  std::string client;
  std::string expected;
};

TEST(PatternIndex, DecidesAsTheMatchingDoes) {
  const std::string long_text(300, 'x');
  const std::string long_holder = long_text + "pc7.lab.example" + long_text;
  const std::vector<decide_case> cases = {
      {"inside the client", ".lab.example\n", "pc7.lab.example",
       "client holds '.lab.example' size 12 line 1"},
      {"client inside", "pc7.lab.example\n", "lab.example",
       "holds client 'pc7.lab.example' size 15 line 1"},
      {"case counts", ".lab.example\n", "PC7.LAB.EXAMPLE", "denied"},
      {"not anchored", "10.1.\n", "110.1.2.5", "client holds '10.1.' size 5 line 1"},
      {"first pattern decides", "zzz\n2.5 10.1.\n", "10.1.2.5", "client holds '2.5' size 3 line 2"},
      {"equal: the client holds it", "a b\n10.1.2.5\n", "10.1.2.5",
       "client holds '10.1.2.5' size 8 line 2"},
      {"holder first", "x110.1.2.5x\n10.1.\n", "110.1.2.5",
       "holds client 'x110.1.2.5x' size 11 line 1"},
      {"inside first", "10.1.\nx110.1.2.5x\n", "110.1.2.5", "client holds '10.1.' size 5 line 1"},
      {"empty file", "", "10.1.2.5", "denied"},
      {"separators only", " \n\t\r\f\v", "10.1.2.5", "denied"},
      {"zero byte ends a pattern", std::string("lab\0zzz pc9", 11), "lab.example",
       "client holds 'lab' size 3 line 1"},
      {"pattern of a zero byte grants nobody", std::string("\0abc", 4), "abc", "denied"},
      {"text behind a zero byte is not the pattern's", std::string("q\0.lab.example", 14),
       "pc7.lab.example", "denied"},
      {"long pattern holds the client", "zz\n" + long_holder + "\n", "pc7.lab.example",
       "holds client '" + long_holder.substr(0, 255) + "...' size 615 line 2"},
      {"long pattern is never inside", long_text + "\n", long_text.substr(0, 200) + "y", "denied"},
      {"client across two patterns", "10.1 .2.5\n", "1.2", "denied"},
      {"client holds the whole of a repeat", "ab ab\n", "xaby", "client holds 'ab' size 2 line 1"},
  };
  temp_dir dir;
  for (const decide_case& c : cases) {
    std::string path = dir.write("users", c.users);
    kavrel::check::pattern_index index(path.c_str());
    ASSERT_TRUE(index.complete()) << c.name;
    EXPECT_EQ(index_outcome(index, c.client), c.expected) << c.name;
    EXPECT_EQ(core_outcome(c.users, c.client), c.expected) << c.name;
  }
}

TEST(PatternIndex, ClientsThatCannotMatchAreDenied) {
  temp_dir dir;
  std::string path = dir.write("users", "a b\n");
  kavrel::check::pattern_index index(path.c_str());
  EXPECT_EQ(index_outcome(index, ""), "denied");
  EXPECT_EQ(index_outcome(index, std::string(256, 'a')), "denied");
  EXPECT_EQ(index_outcome(index, std::string("a\0b", 3)), "client holds 'a' size 1 line 1");
  EXPECT_EQ(index_outcome(index, std::string("\0b", 2)), "client holds 'b' size 1 line 1");
}

// Random files and clients over a small alphabet, so that patterns often
// hold one another and the clients: every decision as the matching's.
TEST(PatternIndex, AgreesWithTheMatchingOnRandomFiles) {
  std::mt19937 random(16);
  const std::string alphabet = std::string("ab.:\0", 5);
  const std::string separators = " \n\t";
  temp_dir dir;
  auto random_text = [&](std::size_t longest, const std::string& bytes) {
    std::string text;
    std::size_t length = 1 + random() % longest;
    for (std::size_t k = 0; k < length; ++k) text += bytes[random() % bytes.size()];
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    std::string users;
    int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      std::size_t longest = random() % 10 == 0 ? 300 : 8;
      users += random_text(longest, alphabet);
      users += separators[random() % separators.size()];
    }
    std::string path = dir.write("users", users);
    kavrel::check::pattern_index index(path.c_str());
    for (int k = 0; k < 20; ++k) {
      std::string client = random_text(random() % 8 == 0 ? 255 : 10, alphabet.substr(0, 4));
      if (k % 4 == 0 && !users.empty()) {
        std::size_t at = random() % users.size();
        client = users.substr(at, 1 + random() % 12);  // often inside a pattern
      }
      ASSERT_EQ(index_outcome(index, client), core_outcome(users, client))
          << "round " << round << " client " << client;
    }
  }
}

// The lint's search finds, for every pattern, the first longer pattern that
// holds it, as comparing every pair does: on texts long enough that only
// some are sought (those whose every run of eight bytes occurs elsewhere),
// and with patterns over the room searched but not sought.
TEST(ContainedSearch, LongTextsAsEveryPairWouldTell) {
  std::mt19937 random(61);
  const std::size_t room = 24;
  for (int round = 0; round < 200; ++round) {
    kavrel::check::token_list patterns;
    std::vector<std::string> texts;
    int count = 1 + static_cast<int>(random() % 40);
    const std::string bytes = round % 2 == 0 ? "ab" : "abcdefgh";
    for (int i = 0; i < count; ++i) {
      std::string text;
      if (!texts.empty() && random() % 3 == 0) {
        // a piece of an earlier text, so that some are held
        const std::string& earlier = texts[random() % texts.size()];
        std::size_t at = random() % earlier.size();
        text = earlier.substr(at, 1 + random() % 16);
      } else {
        std::size_t length = 1 + random() % (random() % 5 == 0 ? 40 : 16);
        for (std::size_t k = 0; k < length; ++k) text += bytes[random() % bytes.size()];
      }
      texts.push_back(text);
      patterns.add(text, text.size(), static_cast<std::size_t>(i + 1));
    }
    std::vector<std::size_t> first_of;
    std::vector<std::optional<std::size_t>> holders =
        kavrel::check::containing_patterns(patterns, room, &first_of);
    for (std::size_t p = 0; p < texts.size(); ++p) {
      std::size_t first = p;  // the first of the same text, among those sought
      if (texts[p].size() <= room) {
        first = static_cast<std::size_t>(std::find(texts.begin(), texts.end(), texts[p]) -
                                         texts.begin());
      }
      ASSERT_EQ(first_of[p], first) << "round " << round << " pattern " << p;
      std::optional<std::size_t> expected;
      for (std::size_t q = 0; q < texts.size() && !expected && first == p; ++q) {
        if (texts[p].size() <= room && texts[q].size() > texts[p].size() &&
            texts[q].find(texts[p]) != std::string::npos) {
          expected = q;
        }
      }
      ASSERT_EQ(holders[p], expected) << "round " << round << " pattern " << texts[p];
    }
  }
}

struct holder_case {
  const char* name;
  std::size_t pattern;  // its index in the file
  std::string text;
  std::size_t holder;  // the first text that holds it
  std::string holder_text;
  std::size_t later;  // a later text that holds it too
  std::string later_text;
};

// Thousands of patterns, so that the search walks them in many groups: the
// first holder is found wherever the pattern and its holders lie, before
// or after it, in one group or in two.
TEST(ContainedSearch, FirstHolderAmongThousands) {
  const std::vector<holder_case> cases = {
      {"held in a later group", 3, "zq1z", 4097, "azq1zb", 4500, "zq1z!"},
      {"held before it", 4100, "yq2y", 20, "[yq2y]", 6000, "yq2y."},
      {"held by the next text", 5000, "wq3w", 5001, "wq3w+", 7000, "+wq3w"},
      {"held across a group's end", 4095, "vq4v", 4096, "vq4vv", 4098, "vvq4v"},
      {"held at the end of a long text", 6500, "uq5u", 6501, std::string(200, 'x') + "uq5u", 6600,
       "uq5u."},
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 8000; ++i) {
    char filler[16];
    std::snprintf(filler, sizeof filler, "f%05d.", i);  // holds no other text
    texts.emplace_back(filler);
  }
  for (const holder_case& c : cases) {
    texts[c.pattern] = c.text;
    texts[c.holder] = c.holder_text;
    texts[c.later] = c.later_text;
  }
  kavrel::check::token_list patterns;
  for (std::size_t i = 0; i < texts.size(); ++i) patterns.add(texts[i], texts[i].size(), i + 1);
  std::vector<std::optional<std::size_t>> holders =
      kavrel::check::containing_patterns(patterns, 255);
  for (const holder_case& c : cases) EXPECT_EQ(holders[c.pattern], c.holder) << c.name;
  auto held = std::count_if(holders.begin(), holders.end(),
                            [](const std::optional<std::size_t>& h) { return h.has_value(); });
  EXPECT_EQ(static_cast<std::size_t>(held), cases.size());
}

// The order of every suffix, by comparing them whole.
std::vector<std::int32_t> sorted_suffixes(const std::string& text) {
  std::vector<std::int32_t> order(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return std::string_view(text).substr(static_cast<std::size_t>(a)) <
           std::string_view(text).substr(static_cast<std::size_t>(b));
  });
  return order;
}

struct text_case {
  const char* name;
  std::string text;
};

// The suffix array sorts as comparing whole suffixes does, bytes read
// unsigned: on texts whose valleys repeat (so that their names are sorted
// again) and on random texts over small alphabets, some long enough for
// several blocks of the lowest starts; and finds the lowest place of a
// needle as searching the text from its start does.
TEST(SuffixArray, SortsAndFindsAsComparingEverySuffix) {
  const std::vector<text_case> cases = {
      {"empty", ""},
      {"one byte", "a"},
      {"one byte repeated", std::string(300, 'a')},
      {"banana", "banana"},
      {"periodic", "abcabcabcabcabcabcabcab"},
      {"zero bytes", std::string("a\0b\0a\0\0ab", 9)},
      {"high bytes", "\xff\x01\xff\x01\x80\xff"},
      {"patterns", std::string("10.1.\0"
                               "110.1.2.5\0"
                               "010.1.\0",
                               23)},
  };
  std::vector<text_case> texts = cases;
  std::mt19937 random(7);
  const std::string alphabets[] = {"ab", std::string("a\0b", 3), "abcz\xff"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    std::size_t length = random() % (round % 10 == 0 ? 3000 : 60);
    const std::string& bytes = alphabets[round % 3];
    for (std::size_t k = 0; k < length; ++k) text += bytes[random() % bytes.size()];
    texts.push_back({"random", text});
  }
  for (const text_case& c : texts) {
    kavrel::check::suffix_array array(c.text);
    ASSERT_EQ(array.order(), sorted_suffixes(c.text)) << c.name << " of " << c.text.size();
    for (int k = 0; k < 20 && !c.text.empty(); ++k) {
      std::size_t at = random() % c.text.size();
      std::string needle = c.text.substr(at, 1 + random() % 6);
      if (k % 4 == 0) needle += 'y';  // in no text
      std::optional<std::size_t> expected;
      if (std::size_t found = c.text.find(needle); found != std::string::npos) expected = found;
      ASSERT_EQ(array.first_occurrence(needle), expected) << c.name << " needle " << needle;
    }
    EXPECT_EQ(array.first_occurrence(""), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
