// Standard output and the end of the process.
#pragma once

#include <cstdint>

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

// Ends the process with status -1 when memory cannot be had.
[[noreturn]] void out_of_memory();

}  // namespace kavrel
