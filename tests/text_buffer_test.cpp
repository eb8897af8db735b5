#include "driver/text_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavrel {
namespace {

TEST(TextBuffer, HoldsTextUpToItsRoom) {
  text_buffer<4> b;
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b.assign("abcd"));
  EXPECT_EQ(b.view(), "abcd");
  EXPECT_STREQ(b.c_str(), "abcd");
  EXPECT_FALSE(b.overlong());
  EXPECT_TRUE(b.equals("abcd"));
}

TEST(TextBuffer, OverlongTextIsMarkedNeverEqual) {
  text_buffer<4> b;
  EXPECT_FALSE(b.assign("abcde"));
  EXPECT_TRUE(b.overlong());
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(b.view(), "abcd");  // kept for display only
  EXPECT_FALSE(b.equals("abcd"));
  EXPECT_FALSE(b.equals("abcde"));
  EXPECT_TRUE(b.assign("ab"));  // a new text clears the mark
  EXPECT_TRUE(b.equals("ab"));
}

TEST(TextBuffer, AppendStopsAtRoomAndStaysOverlong) {
  text_buffer<5> b;
  EXPECT_TRUE(b.append("abc"));
  EXPECT_TRUE(b.append("de"));
  EXPECT_FALSE(b.append("f"));
  EXPECT_TRUE(b.overlong());
  EXPECT_FALSE(b.append(""));
  EXPECT_EQ(b.view(), "abcde");
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(std::string(b.c_str()), "");
}

TEST(TextBuffer, KeepsEmbeddedBytesAsGiven) {
  text_buffer<8> b;
  EXPECT_TRUE(b.assign(std::string_view("\xff\x80z", 3)));
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.view(), std::string_view("\xff\x80z", 3));
}

}  // namespace
}  // namespace kavrel
