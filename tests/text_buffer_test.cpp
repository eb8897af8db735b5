/*
 * Exercises a fixed-room text that is filled by assigning or appending. Text beyond the room is
 * dropped and leaves a mark, and a marked text equals nothing, not even the part it kept. The mark
 * lasts through later appends until a new text is assigned.
 */
#include "base/text_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavrel {
namespace {

TEST(TextBuffer, HoldsTextUpToItsRoom) {
  text_buffer<4> b;
  EXPECT_TRUE(b.empty());
  b.assign("abcd");
  EXPECT_EQ(b.view(), "abcd");
  EXPECT_STREQ(b.c_str(), "abcd");
  EXPECT_FALSE(b.overlong());
  EXPECT_TRUE(b.equals("abcd"));
}

TEST(TextBuffer, OverlongTextIsMarkedNeverEqual) {
  text_buffer<4> b;
  b.assign("abcde");
  EXPECT_TRUE(b.overlong());
  EXPECT_FALSE(b.empty());
  EXPECT_EQ(b.view(), "abcd");  // kept for display only
  EXPECT_FALSE(b.equals("abcd"));
  EXPECT_FALSE(b.equals("abcde"));
  b.assign("ab");  // a new text clears the mark
  EXPECT_FALSE(b.overlong());
  EXPECT_TRUE(b.equals("ab"));
}

TEST(TextBuffer, AppendStopsAtRoomAndStaysOverlong) {
  text_buffer<5> b;
  b.append("abc");
  // Exactly five bytes fill the room without the mark; the sixth sets it.
  b.append("de");
  EXPECT_FALSE(b.overlong());
  EXPECT_EQ(b.view(), "abcde");
  b.append("f");
  EXPECT_TRUE(b.overlong());
  b.append("");
  EXPECT_TRUE(b.overlong());
  EXPECT_EQ(b.view(), "abcde");
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(std::string(b.c_str()), "");
}

TEST(TextBuffer, KeepsEmbeddedBytesAsGiven) {
  text_buffer<8> b;
  b.assign(std::string_view("\xff\x80z", 3));
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.view(), std::string_view("\xff\x80z", 3));
}

}  // namespace
}  // namespace kavrel
