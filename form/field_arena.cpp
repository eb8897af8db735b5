#include "form/field_arena.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/process.hpp"

namespace kavrel {

namespace {

// Twice `room`, and never less than `least`; a room that cannot be doubled
// cannot be had either.
std::size_t doubled(std::size_t room, std::size_t least) {
  if (room > SIZE_MAX / 4 || least > SIZE_MAX / 4) out_of_memory();
  return std::max(2 * room, least);
}

// The byte behind the terminator of `text`. Most texts of a form are empty
// or short, and the test of the first byte spares them the call.
const char* after_text(const char* text) {
  return text[0] == '\0' ? text + 1 : text + std::strlen(text) + 1;
}

}  // namespace

field_arena::iterator::iterator(const block* first) {
  enter(first);
}

// The first field of `b` or of a later block; none when they hold none.
void field_arena::iterator::enter(const block* b) {
  while (b != nullptr && b->used == texts(b)) b = b->next;
  block_ = b;
  if (b == nullptr) {
    entry_ = form_entry{nullptr, nullptr};
    return;
  }
  entry_.name = texts(b);
  entry_.value = after_text(entry_.name);
}

field_arena::iterator& field_arena::iterator::operator++() {
  KAVREL_INVARIANT(block_ != nullptr);
  const char* next = after_text(entry_.value);
  KAVREL_INVARIANT(next <= block_->used);
  if (next == block_->used) {
    enter(block_->next);
  } else {
    entry_.name = next;
    entry_.value = after_text(next);
  }
  return *this;
}

void field_arena::grow(std::size_t size, std::size_t count) {
  if (count > SIZE_MAX / 4 || size > SIZE_MAX / 4) out_of_memory();
  std::size_t needed = size + count + 2;
  if (last_ != nullptr && last_->used == texts(last_)) {
    // The block holds the open word alone, and nothing points into it: it
    // grows as a whole, and doubling its room keeps the copies that realloc
    // may make to twice the word's final length.
    std::size_t room = doubled(last_->room, needed);
    void* moved = std::realloc(last_, sizeof(block) + room);
    if (moved == nullptr) out_of_memory();
    last_ = static_cast<block*>(moved);
    (before_last_ != nullptr ? before_last_->next : first_) = last_;
    last_->used = texts(last_);
    last_->room = room;
    return;
  }
  // The word leaves the kept fields of its block behind, and the rest of
  // that block unused.
  const char* word = last_ != nullptr ? last_->used : nullptr;
  take_block(std::max(next_room_, doubled(needed, 0)));
  if (size > 0) std::memcpy(last_->used, word, size);
}

void field_arena::take_block(std::size_t room) {
  void* taken = std::malloc(sizeof(block) + room);
  if (taken == nullptr) out_of_memory();
  auto* b = static_cast<block*>(taken);
  b->next = nullptr;
  b->used = texts(b);
  b->room = room;
  (last_ != nullptr ? last_->next : first_) = b;
  before_last_ = last_;
  last_ = b;
  next_room_ = std::min(2 * next_room_, field_block_room_limit);
}

void field_arena::release() {
  for (block* b = first_; b != nullptr;) {
    block* next = b->next;
    std::free(b);
    b = next;
  }
  first_ = before_last_ = last_ = nullptr;
  next_room_ = field_block_room;
  count_ = 0;
}

}  // namespace kavrel
