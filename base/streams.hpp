// Buffered byte streams over file descriptors. No translation of any kind:
// bytes go in and out unchanged.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/invariant.hpp"

namespace kavrel {

// A buffered writer. It writes out only when its buffer fills and when
// flush() is called (at the end of the process).
class out_stream {
 public:
  constexpr explicit out_stream(int fd) : fd_(fd) {}
  out_stream(const out_stream&) = delete;
  out_stream& operator=(const out_stream&) = delete;

  void put(std::string_view bytes);
  void put(char byte) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = byte;
  }
  // Writes out what the buffer holds. A failed write drops those bytes: the
  // results of writes on the reply are not acted on.
  void flush();

  int fd() const { return fd_; }

 private:
  int fd_;
  std::size_t used_ = 0;
  char buffer_[65536]{};
};

// Bytes an in_stream holds, and reads at a time unless it is told fewer.
inline constexpr std::size_t in_stream_buffer_size = 65536;

// A buffered reader. A failed read counts as the end of the input, and is
// remembered in failed().
//
// Its buffer lives off the stack, so that a request runs within a small
// stack: the first streams open at once use static buffers, and only
// streams beyond them take theirs from the heap.
class in_stream {
 public:
  // Reads at most `read_size` bytes at a time, 1 to in_stream_buffer_size.
  explicit in_stream(int fd, std::size_t read_size = in_stream_buffer_size);
  ~in_stream();
  in_stream(const in_stream&) = delete;
  in_stream& operator=(const in_stream&) = delete;

  // Makes sure some bytes are available; false at the end of the input.
  bool fill();
  const char* begin() const { return buffer_ + pos_; }
  std::size_t available() const { return end_ - pos_; }
  void consume(std::size_t count) {
    KAVREL_INVARIANT(count <= available());
    pos_ += count;
  }
  // The next byte, or -1 at the end of the input.
  int get() { return fill() ? static_cast<unsigned char>(buffer_[pos_++]) : -1; }

  bool failed() const { return failed_; }

 private:
  int fd_;
  std::size_t read_size_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  char* buffer_;
};

}  // namespace kavrel
