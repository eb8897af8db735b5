/*
 * Ends a run in a fixed order: the buffered reply goes out, the rest of the body is drained, then
 * exit runs. Running out of memory takes the same path with its own status. The CPU limit stands
 * apart and is derived from the inherited one.
 */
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
    // Asks for no more than the body still holds, as a further read could wait forever: 20000
    // bytes go as 16384, then 3616.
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

rlimit lowered_cpu_limit(rlimit inherited, rlim_t seconds) {
  // RLIM_INFINITY is the largest rlim_t, so min() keeps every lower limit.
  rlimit limit{};
  limit.rlim_max = inherited.rlim_max < seconds ? inherited.rlim_max : seconds;
  // Inherited soft 10 and hard 100 with 60 seconds give 10 and 60.
  limit.rlim_cur = inherited.rlim_cur < limit.rlim_max ? inherited.rlim_cur : limit.rlim_max;
  return limit;
}

void limit_cpu_time(rlim_t seconds) {
  rlimit inherited{};
  if (getrlimit(RLIMIT_CPU, &inherited) != 0) return;
  rlimit limit = lowered_cpu_limit(inherited, seconds);
  setrlimit(RLIMIT_CPU, &limit);
}

void out_of_memory() {
  end_process(-1);
}

}  // namespace kavrel
