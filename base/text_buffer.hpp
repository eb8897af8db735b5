// Fixed-room text buffer: the one type that holds every bounded text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/invariant.hpp"

namespace kavrel {

// Holds at most Room bytes of text and a terminating zero byte.
//
// Invariant: size_ <= Room and data_[size_] == 0. Nothing is ever written
// past data_[Room].
//
// A text longer than the room is never cut silently: the buffer is then
// marked over-long. It keeps the first Room bytes for display only, where
// they are shown followed by overlong_mark (base/rooms.hpp); equals() is
// false for it and callers that would use the text (as a path, a key, an
// identity) must test overlong() first.
template <std::size_t Room>
class text_buffer {
 public:
  static constexpr std::size_t room = Room;

  constexpr text_buffer() : data_{} {}

  // Replaces the text. A text that does not fit marks the buffer over-long.
  void assign(std::string_view text) {
    clear();
    append(text);
  }

  // Adds to the text. A result that does not fit marks the buffer
  // over-long; an over-long buffer stays over-long and takes nothing more.
  void append(std::string_view text) {
    if (overlong_) return;
    std::size_t take = text.size();
    if (take > Room - size_) {
      take = Room - size_;
      overlong_ = true;
    }
    if (take > 0) std::memcpy(data_ + size_, text.data(), take);
    size_ += take;
    data_[size_] = '\0';
    check_invariant();
  }

  void clear() {
    size_ = 0;
    overlong_ = false;
    data_[0] = '\0';
    check_invariant();
  }

  bool overlong() const { return overlong_; }
  bool empty() const { return size_ == 0 && !overlong_; }
  std::size_t size() const { return size_; }

  // The text; for an over-long buffer, only the first Room bytes of it.
  std::string_view view() const { return {data_, size_}; }
  const char* c_str() const { return data_; }

  bool equals(std::string_view text) const { return !overlong_ && view() == text; }

 private:
  // An over-long buffer is full: it keeps the first Room bytes.
  void check_invariant() const {
    KAVREL_INVARIANT(size_ <= Room);
    KAVREL_INVARIANT(data_[size_] == '\0');
    KAVREL_INVARIANT(!overlong_ || size_ == Room);
  }

  char data_[Room + 1];
  std::size_t size_ = 0;
  bool overlong_ = false;
};

}  // namespace kavrel
