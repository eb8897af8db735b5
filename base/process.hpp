// Standard output and the end of the process.
#pragma once

#include <cstdint>

#include <sys/resource.h>

#include "base/streams.hpp"

namespace kavrel {

// Standard output. Everything of the reply goes through it, in order.
extern out_stream reply_out;

// Bytes of the request body that the program has left unread on standard
// input. Some web servers (Apache's mod_cgid, for one) drop the whole reply of
// a program that ends without reading its body, so end_process reads and
// drops them once the reply is out.
extern std::int64_t unread_body_bytes;

// Writes out the reply, reads and drops unread_body_bytes of standard input,
// and ends the process through the normal exit.
[[noreturn]] void end_process(int status);

// The CPU time, in seconds, after which a request run is ended. The longest
// real request measured (a key of 1 GiB) takes about 4 s; a run that takes
// fifteen times as long reads something that never ends, such as a
// start-up file that is /dev/zero.
inline constexpr rlim_t request_cpu_seconds = 60;

// The wall-clock time, in seconds, after which a request run is ended:
// twice what the web servers wait for a CGI program by default (60 s), so
// that the server has given up and answered the visitor with its own error
// first. It ends a run that waits, where the CPU-time limit never comes.
inline constexpr unsigned request_wall_seconds = 120;

// The CPU-time limit that ends a run at `seconds` by SIGKILL (the hard
// limit, so that no core is dumped), given the limit the process inherited:
// neither the soft nor the hard limit is ever raised.
rlimit lowered_cpu_limit(rlimit inherited, rlim_t seconds);

// Lowers the process's CPU-time limit to lowered_cpu_limit(seconds). A
// limit that cannot be read or set is left as it is.
void limit_cpu_time(rlim_t seconds);

// Ends the process with status -1 when memory cannot be had.
[[noreturn]] void out_of_memory();

}  // namespace kavrel
