#include "base/streams.hpp"

#include <cstring>

#include "base/sys.hpp"

namespace kavrel {

void out_stream::put(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() >= sizeof buffer_) {
    flush();
    write_all(fd_, bytes.data(), bytes.size());
    return;
  }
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
  ssize_t n = read_some(fd_, buffer_, sizeof buffer_);
  pos_ = 0;
  end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (n <= 0) {
    at_end_ = true;
    failed_ = n < 0;
    return false;
  }
  return true;
}

}  // namespace kavrel
