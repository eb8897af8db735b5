// Sending the OK or NOT OK page behind the reply header.
#pragma once

#include "access/host_match.hpp"
#include "base/streams.hpp"

namespace kavrel {

// Copies the input to the output unchanged, in blocks, until the input
// ends. A read error ends the copy too; in.failed() then tells.
void copy_stream(in_stream& in, out_stream& out);

// Sends the OK page when granted, the NOT OK page when denied. A page that
// can no longer be opened gets its error page; a read error part-way ends
// the process with status -1.
void send_page_file(access_decision decision);

}  // namespace kavrel
