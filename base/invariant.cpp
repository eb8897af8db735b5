#include "base/invariant.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace kavrel {

namespace {

// Straight to the descriptor, past the system call seam and the buffered
// streams, whose state may be what broke.
void put_on_standard_error(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void invariant_broken(const char* condition, const char* file, int line) noexcept {
  char digits[16];
  std::size_t at = sizeof digits;
  auto value = static_cast<unsigned>(line);
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > 0);
  put_on_standard_error("kavrel: invariant broken at ");
  put_on_standard_error(file);
  put_on_standard_error(":");
  put_on_standard_error({digits + at, sizeof digits - at});
  put_on_standard_error(": ");
  put_on_standard_error(condition);
  put_on_standard_error("\n");
  std::abort();
}

}  // namespace kavrel
