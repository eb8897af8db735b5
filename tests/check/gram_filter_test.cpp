// The gram filter of the patterns' index: which texts may occur inside
// another. It may keep a text that need not be kept, but must never drop
// one that occurs elsewhere.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check/index/gram_filter.hpp"

namespace {

std::vector<bool> filtered(const std::vector<std::string>& texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return kavrel::check::may_occur_elsewhere(views);
}

struct filter_case {
  const char* name;
  std::vector<std::string> texts;
  std::vector<bool> kept;
};

TEST(GramFilter, KeepsTextsThatOccurElsewhere) {
  const std::vector<filter_case> cases = {
      {"short texts are kept", {"a", "bc", "1234567"}, {true, true, true}},
      {"a text inside another", {"inside-me", "0123inside-me4567"}, {true, false}},
      {"texts that repeat", {"twice-over", "twice-over", "elsewhere-not"}, {true, true, false}},
      {"each short gram repeats, the long one does not",
       {"aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbb", "abbbbbbbb"},
       {false, true, true}},
  };
  for (const filter_case& c : cases) EXPECT_EQ(filtered(c.texts), c.kept) << c.name;
}

// Many texts (their grams far more than are counted at a time) and pieces
// of them, the last pieces among the last grams counted: every piece and
// every text that repeats is kept, and the texts that occur nowhere else
// are nearly all dropped.
TEST(GramFilter, KeepsEveryPieceAmongMany) {
  const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789.-";
  std::mt19937 random(29);
  std::vector<std::string> texts;
  std::vector<bool> held;
  for (int i = 0; i < 3000; ++i) {
    std::string text(20 + random() % 60, ' ');
    for (char& b : text) b = bytes[random() % bytes.size()];
    texts.push_back(text);
    held.push_back(false);
  }
  for (int i = 0; i < 300; ++i) {
    const std::string& whole = texts[random() % 3000];
    std::size_t length = 8 + random() % 12;
    texts.push_back(whole.substr(random() % (whole.size() - length + 1), length));
    held.push_back(true);
  }
  texts.push_back(texts[17]);
  held.push_back(true);
  held[17] = true;
  std::vector<bool> kept = filtered(texts);
  std::size_t lone = 0, lone_kept = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (held[i]) {
      ASSERT_TRUE(kept[i]) << "text " << i << " '" << texts[i] << "'";
    } else {
      ++lone;
      if (kept[i]) ++lone_kept;
    }
  }
  EXPECT_LT(lone_kept * 20, lone) << lone_kept << " of " << lone << " lone texts kept";
}

}  // namespace
