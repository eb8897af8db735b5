// Storage for the fields of a form: their texts one behind the other in
// large blocks, so that a field costs its own bytes and two terminators,
// however many fields there are.
#pragma once

#include <cstddef>

#include "base/invariant.hpp"

namespace kavrel {

// Room of the first block: small requests take no more. Each later block
// has twice the room of the one before, up to field_block_room_limit, and
// always room for twice the word that moves into it.
inline constexpr std::size_t field_block_room = 102400;
inline constexpr std::size_t field_block_room_limit = 8u << 20;

struct form_entry {
  const char* name;   // zero-terminated
  const char* value;  // zero-terminated
};

// Each kept field is its name and its value, each zero-terminated, one right
// behind the other; fields follow one another in the order in which they
// were kept, across blocks linked in the same order. Nothing kept is ever
// moved or released.
//
// The field being read, the open word, lies at the free end of the last
// block. A word that outgrows that block moves: into a new block when the
// block holds kept fields, and otherwise (the block holds the word alone) by
// reallocating the block at twice its room. Either way its room at least
// doubles, so that the bytes copied while a word grows stay under twice its
// length in all, even where realloc always copies.
class field_arena {
 public:
  // One block header, and the room of its texts behind it.
  struct block {
    block* next;
    char* used;  // end of the fields kept in it: the start of the open word
    std::size_t room;
  };

  // Walks the kept fields in order.
  class iterator {
   public:
    iterator() = default;
    explicit iterator(const block* first);
    form_entry operator*() const { return entry_; }
    iterator& operator++();
    bool operator==(const iterator& other) const { return entry_.name == other.entry_.name; }

   private:
    void enter(const block* b);
    const block* block_ = nullptr;
    form_entry entry_{nullptr, nullptr};
  };

  constexpr field_arena() = default;
  field_arena(const field_arena&) = delete;
  field_arena& operator=(const field_arena&) = delete;

  // Makes room for `count` bytes behind the first `size` bytes of the open
  // word, and for two more (its terminator, and an empty value's behind it).
  // Returns where the open word now begins: its first `size` bytes come
  // along when it moves.
  char* reserve(std::size_t size, std::size_t count) {
    if (last_ == nullptr || size + count + 2 > free_room()) grow(size, count);
    KAVREL_INVARIANT(size + count + 2 <= free_room());
    return last_->used;
  }

  // Keeps the first `bytes` of the open word, a name and a value, as the
  // next field. The open word starts anew behind it.
  void keep(std::size_t bytes) {
    KAVREL_INVARIANT(last_ != nullptr && bytes <= free_room());
    last_->used += bytes;
    ++count_;
  }

  std::size_t size() const { return count_; }
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }

  // Gives back every block and forgets every field. The request program
  // never calls it: its fields live until the process ends.
  void release();

 private:
  static char* texts(block* b) { return reinterpret_cast<char*>(b + 1); }
  static const char* texts(const block* b) { return reinterpret_cast<const char*>(b + 1); }
  std::size_t free_room() const {
    return static_cast<std::size_t>(texts(last_) + last_->room - last_->used);
  }
  void grow(std::size_t size, std::size_t count);
  void take_block(std::size_t room);

  block* first_ = nullptr;
  block* before_last_ = nullptr;
  block* last_ = nullptr;
  std::size_t next_room_ = field_block_room;
  std::size_t count_ = 0;
};

}  // namespace kavrel
