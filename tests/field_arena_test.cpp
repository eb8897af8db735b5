// The arena of the form's fields: the room it makes for the open word, the
// word's bytes carried along when it moves, and the fields kept in place.
#include "form/field_arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kavrel {
namespace {

using field = std::pair<std::string, std::string>;

// Fills an arena as the form reader does: each word arrives in pieces,
// each piece behind a reserve() of its room, then is split at its first
// '=' into a name and a value where it stands and kept.
class filler {
 public:
  explicit filler(field_arena& arena) : arena_(arena) {}

  // Adds the word in pieces of `piece` bytes and keeps it as the field it
  // makes; false when a reserve() lost the word's bytes so far.
  bool add(const std::string& word, std::size_t piece) {
    char* text = arena_.reserve(0, 0);
    for (std::size_t size = 0; size < word.size();) {
      std::size_t take = std::min(piece, word.size() - size);
      char* now = arena_.reserve(size, take);
      // The word's bytes so far come along when it moves.
      if (now != text && std::memcmp(now, word.data(), size) != 0) return false;
      text = now;
      std::memcpy(text + size, word.data() + size, take);
      size += take;
    }
    // The two bytes that reserve() makes room for beyond the word: the
    // name's terminator, and the empty value's when there is no '='.
    std::size_t name = std::min(word.find('='), word.size());
    text[name] = '\0';
    text[word.size()] = '\0';
    if (name == word.size()) text[word.size() + 1] = '\0';
    arena_.keep(std::max(word.size(), name + 1) + 1);
    kept_.push_back(text);
    return true;
  }
  // Where each kept field's name began when it was kept.
  const std::vector<const char*>& kept() const { return kept_; }

 private:
  field_arena& arena_;
  std::vector<const char*> kept_;
};

std::vector<field> fields_of(const field_arena& arena) {
  std::vector<field> out;
  for (form_entry e : arena) out.emplace_back(e.name, e.value);
  return out;
}

TEST(FieldArena, KeepsEveryFieldInOrderWhereItWasKept) {
  const std::string block_word(field_block_room, 'w');
  struct {
    const char* name;
    std::vector<std::string> words;
    std::size_t piece;
    std::vector<field> fields;
  } cases[] = {
      {"no field", {}, 1, {}},
      {"empty words", {"", "="}, 1, {{"", ""}, {"", ""}}},
      {"small fields in one block",
       {"Key=members", "Home", "=x", "a=b=c"},
       3,
       {{"Key", "members"}, {"Home", ""}, {"", "x"}, {"a", "b=c"}}},
      // The word left beside the kept fields moves to a block of its own.
      {"a word outgrows the block of kept fields",
       {"Key=k", "big=" + block_word, "after=1"},
       4096,
       {{"Key", "k"}, {"big", block_word}, {"after", "1"}}},
      // A word alone in its block grows there, however it arrives.
      {"a word alone grows byte by byte",
       {"big=" + block_word + "b"},
       1,
       {{"big", block_word + "b"}}},
      {"a word alone grows in large pieces",
       {block_word + block_word},
       65536,
       {{block_word + block_word, ""}}},
      // The word and its two terminators take the first block's room
      // exactly, or one byte more than it has.
      {"a word that fills the block",
       {block_word.substr(2)},
       field_block_room,
       {{block_word.substr(2), ""}}},
      {"a word one byte too long for the block",
       {block_word.substr(1), "k=v"},
       field_block_room,
       {{block_word.substr(1), ""}, {"k", "v"}}},
      {"a field that fills the block, then another",
       {"a=" + block_word.substr(4), "b=" + block_word.substr(4)},
       field_block_room,
       {{"a", block_word.substr(4)}, {"b", block_word.substr(4)}}},
      {"many fields over many blocks", std::vector<std::string>(30000, "name=value"), 7,
       std::vector<field>(30000, {"name", "value"})},
  };
  for (const auto& c : cases) {
    field_arena arena;
    filler fill(arena);
    for (const std::string& word : c.words) ASSERT_TRUE(fill.add(word, c.piece)) << c.name;
    EXPECT_EQ(arena.size(), c.fields.size()) << c.name;
    EXPECT_TRUE(fields_of(arena) == c.fields) << c.name;
    std::size_t i = 0;
    for (form_entry e : arena) {
      ASSERT_LT(i, fill.kept().size()) << c.name;
      EXPECT_EQ(e.name, fill.kept()[i++]) << c.name << ": a kept field moved";
    }
    arena.release();
  }
}

TEST(FieldArena, ReleasedItHoldsNothingAndFillsAnew) {
  field_arena arena;
  filler fill(arena);
  ASSERT_TRUE(fill.add("Key=" + std::string(2 * field_block_room, 'k'), 4096));
  arena.release();
  EXPECT_EQ(arena.size(), 0u);
  EXPECT_TRUE(arena.begin() == arena.end());
  filler again(arena);
  ASSERT_TRUE(again.add("Home=/h", 1));
  const std::vector<field> expected = {{"Home", "/h"}};
  EXPECT_EQ(fields_of(arena), expected);
  arena.release();
}

// Room that no block could have ends the process as memory running out
// does, before anything is written.
TEST(FieldArenaDeath, RoomBeyondAnyBlockEndsTheProcess) {
  struct {
    const char* name;
    bool after_a_field;
    std::size_t size, count;  // of the reserve()
  } cases[] = {
      {"a count too large, first", false, 0, SIZE_MAX / 4 + 1},
      {"a count too large, later", true, 0, SIZE_MAX / 4 + 1},
      {"a count of half the memory", true, 0, SIZE_MAX / 2},
      {"a word too large", true, SIZE_MAX / 4 + 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          field_arena arena;
          if (c.after_a_field) filler(arena).add("Key=k", 1);
          arena.reserve(c.size, c.count);
        },
        ::testing::ExitedWithCode(255), "")
        << c.name;
  }
}

}  // namespace
}  // namespace kavrel
