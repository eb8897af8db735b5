// What the request process may still do once it is confined: the calls
// that the system-call filter allows, with the checks of their arguments and
// why a request run makes each (base/syscall_filter.hpp builds the filter
// from them); and what each step leaves of the file system.
#pragma once

#include <span>

#include "base/syscall_filter.hpp"

namespace kavrel {

// The calls of a request run, the most frequent first (with the
// sanitizers' own in a sanitizer build).
std::span<const allowed_call> request_calls();

// ---------------------------------------------------------------------------
// The file system: the Landlock rights of each step.
// ---------------------------------------------------------------------------

}  // namespace kavrel
