// The system-call filter of the request process: a seccomp program, written
// by hand from a table of the calls a request run makes, that the kernel
// runs on every later call of the process.
#pragma once

#include <cstddef>
#include <span>

namespace kavrel {

// What an allowed call may be given, beyond its number.
enum class call_condition {
  any,                // every use of the call
  open_flags,         // openat only for reading, for appending, or as a path
  no_exec_memory,     // mmap, mprotect: never PROT_EXEC
  own_process,        // tgkill: only to the process itself
  own_limits,         // prlimit64: this process, reading, or its CPU-time limit
  no_new_privs,       // prctl: PR_SET_NO_NEW_PRIVS only
  sanitizer_open,     // open: for reading only (sanitizer builds only)
  sanitizer_tracer,   // clone: a task in the same memory (sanitizer builds only)
  trace_own_process,  // ptrace: of the process itself (sanitizer builds only)
};

// One row of the table: the call, what it may be given, and why a request
// run needs it.
struct allowed_call {
  long number;
  call_condition condition;
  const char* why;
};

// The calls a request run makes, from the table in syscall_filter.cpp (with
// the sanitizers' own in a sanitizer build).
std::span<const allowed_call> allowed_calls();

// Whether this build has a filter for the machine it runs on (x86-64 and
// AArch64 have one).
bool syscall_filter_built();

// Sets PR_SET_NO_NEW_PRIVS and installs the filter: from then on a call
// outside the table ends the process at once with SIGSYS. False, with the
// process unchanged, where the kernel has no seccomp filters or the build
// none for the machine; the process then runs unfiltered.
bool install_syscall_filter();

}  // namespace kavrel
