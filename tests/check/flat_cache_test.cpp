// kavrel-check's cache of replies: bounded, growing up to its room, and
// keeping the entries met most recently where new ones come.
#include "check/log/flat_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavrel_test {
namespace {

using kavrel::check::flat_cache;

TEST(FlatCache, KeepsWhatItCanAndForgetsTheLeastRecent) {
  flat_cache<int> cache(64);
  EXPECT_EQ(cache.find("a"), nullptr);
  cache.add("a", 1);
  ASSERT_NE(cache.find("a"), nullptr);
  EXPECT_EQ(*cache.find("a"), 1);
  // Below a quarter of the room every entry stays, through the growing.
  for (int i = 0; i < 16; ++i) cache.add("k" + std::to_string(i), i);
  for (int i = 0; i < 16; ++i) {
    ASSERT_NE(cache.find("k" + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(*cache.find("k" + std::to_string(i)), i);
  }
  // Far more keys than the room: at most the room is kept, and a key met
  // between every new one is never the least recent of its places.
  std::size_t kept = 0;
  for (int i = 0; i < 10000; ++i) {
    cache.add("n" + std::to_string(i), i);
    EXPECT_NE(cache.find("a"), nullptr) << i;
  }
  for (int i = 0; i < 10000; ++i) {
    if (cache.find("n" + std::to_string(i)) != nullptr) ++kept;
  }
  EXPECT_LE(kept, 63u);
  EXPECT_GE(kept, 16u);
  // The same text, never another: a key kept is found with its own value.
  for (int i = 0; i < 10000; ++i) {
    if (int* v = cache.find("n" + std::to_string(i))) {
      EXPECT_EQ(*v, i);
    }
  }
  cache.clear();
  EXPECT_EQ(cache.find("a"), nullptr);
}

}  // namespace
}  // namespace kavrel_test
