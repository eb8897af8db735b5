// Fixed-room text buffer: the one type that holds every bounded text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kavrel {

// Holds at most Room bytes of text and a terminating zero byte.
//
// Invariant: size_ <= Room and data_[size_] == 0. Nothing is ever written
// past data_[Room].
//
// A text longer than the room is never cut silently: the buffer is then
// marked over-long. It keeps the first Room bytes for display only (see
// shown()); equals() is false for it and callers that would use the text
// (as a path, a key, an identity) must test overlong() first.
template <std::size_t Room>
class text_buffer {
 public:
  static constexpr std::size_t room = Room;

  constexpr text_buffer() : data_{} {}

  // Replaces the text. Returns false, and marks the buffer over-long, when
  // the text does not fit.
  bool assign(std::string_view text) {
    clear();
    return append(text);
  }

  // Adds to the text. Returns false, and marks the buffer over-long, when
  // the result does not fit; an over-long buffer stays over-long.
  bool append(std::string_view text) {
    if (overlong_) return false;
    std::size_t take = text.size();
    if (take > Room - size_) {
      take = Room - size_;
      overlong_ = true;
    }
    if (take > 0) std::memcpy(data_ + size_, text.data(), take);
    size_ += take;
    data_[size_] = '\0';
    return !overlong_;
  }

  void clear() {
    size_ = 0;
    overlong_ = false;
    data_[0] = '\0';
  }

  bool overlong() const { return overlong_; }
  bool empty() const { return size_ == 0 && !overlong_; }
  std::size_t size() const { return size_; }

  // The text; for an over-long buffer, only the first Room bytes of it.
  std::string_view view() const { return {data_, size_}; }
  const char* c_str() const { return data_; }

  bool equals(std::string_view text) const { return !overlong_ && view() == text; }

 private:
  char data_[Room + 1];
  std::size_t size_ = 0;
  bool overlong_ = false;
};

// Storage for a process-wide object that is constant-initialized and never
// destroyed: what it holds stays reachable until the process ends.
template <class T>
union never_destroyed {
  constexpr never_destroyed() : value() {}
  ~never_destroyed() {}
  T value;
};

// The mark placed behind the kept head of an over-long text wherever it is
// shown to a person, so that the head is never taken for the whole text.
inline constexpr std::string_view overlong_mark = "...";

}  // namespace kavrel
