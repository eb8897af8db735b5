// The access log: one line for each request that reached a decision.
#pragma once

#include <ctime>

#include "access/host_match.hpp"
#include "driver/text_buffer.hpp"

namespace kavrel {

// "Www Mmm dd hh:mm:ss yyyy" in the host's local time, in English whatever
// the locale. A time with no local date, or a year outside 0 to 9999, gives
// "??? ??? ?? ??:??:?? ????".
text_buffer<24> format_log_date(std::time_t when);

// Appends the line of the decision to the file at log_path, in one write.
// A log that cannot be opened costs the line and nothing else.
void write_access_log(access_decision decision);

}  // namespace kavrel
