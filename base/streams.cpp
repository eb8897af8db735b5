/*
 * Moves bytes between descriptors and 64 KiB buffers. A reader borrows its buffer for its lifetime
 * and refills it only once every byte is consumed. A writer gathers small pieces until the next
 * does not fit or flush() is called.
 */
#include "base/streams.hpp"

#include <cstring>

#include "base/sys.hpp"

namespace kavrel {

namespace {

// Static buffers for the streams open at the same time. A request opens
// one file at a time.
constexpr int static_in_buffers = 2;
constinit char in_buffers[static_in_buffers][in_stream_buffer_size];
constinit bool in_buffer_taken[static_in_buffers] = {};

char* take_in_buffer() {
  for (int i = 0; i < static_in_buffers; ++i) {
    if (!in_buffer_taken[i]) {
      in_buffer_taken[i] = true;
      return in_buffers[i];
    }
  }
  return new char[in_stream_buffer_size];
}

// Found by address: only a pointer matching no static buffer came from new[] and may be deleted.
void give_back_in_buffer(char* buffer) {
  for (int i = 0; i < static_in_buffers; ++i) {
    if (buffer == in_buffers[i]) {
      in_buffer_taken[i] = false;
      return;
    }
  }
  delete[] buffer;
}

}  // namespace

in_stream::in_stream(int fd, std::size_t read_size)
    : fd_(fd), read_size_(read_size), buffer_(take_in_buffer()) {
  KAVREL_INVARIANT(read_size > 0 && read_size <= in_stream_buffer_size);
}

in_stream::~in_stream() {
  give_back_in_buffer(buffer_);
}

void out_stream::put(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() >= sizeof buffer_) {
    // Held bytes go out first, so the order stays.
    flush();
    write_all(fd_, bytes.data(), bytes.size());
    return;
  }
  // With 65000 bytes held, 536 more fit; 537 flush first.
  if (bytes.size() > sizeof buffer_ - used_) flush();
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void out_stream::flush() {
  if (used_ > 0) write_all(fd_, buffer_, used_);
  used_ = 0;
}

bool in_stream::fill() {
  if (pos_ < end_) return true;
  if (at_end_) return false;
  ssize_t n = read_some(fd_, buffer_, read_size_);
  pos_ = 0;
  end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  KAVREL_INVARIANT(end_ <= read_size_);
  if (n <= 0) {
    // Remembered, so that later calls return false without reading again.
    at_end_ = true;
    failed_ = n < 0;
    return false;
  }
  return true;
}

}  // namespace kavrel
