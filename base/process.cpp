#include "base/process.hpp"

#include <cstdlib>

#include <unistd.h>

#include "base/sys.hpp"

namespace kavrel {

constinit out_stream reply_out(STDOUT_FILENO);

std::int64_t unread_body_bytes = 0;

namespace {

// Off the stack, like the stream buffers.
constinit char discard_scratch[16384];

void discard_unread_body() {
  while (unread_body_bytes > 0) {
    std::size_t want = sizeof discard_scratch;
    if (unread_body_bytes < static_cast<std::int64_t>(want)) {
      want = static_cast<std::size_t>(unread_body_bytes);
    }
    ssize_t got = read_some(STDIN_FILENO, discard_scratch, want);
    if (got <= 0) return;
    unread_body_bytes -= got;
  }
}

}  // namespace

void end_process(int status) {
  reply_out.flush();
  discard_unread_body();
  std::exit(status);
}

void out_of_memory() {
  end_process(-1);
}

}  // namespace kavrel
