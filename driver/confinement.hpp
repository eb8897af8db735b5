// The request process gives up what it no longer needs, in two steps: from
// the start, before anything of the request is read, the system-call filter
// and writing only where a log may be; the file system narrowed to the
// rule's files as soon as they are known. On a kernel without seccomp filters or without Landlock
// the step it lacks does nothing, and the request runs as it would unconfined.
#pragma once

namespace kavrel {

enum class confinement_step {
  start,  // no new program, process, socket or executable memory; writing
          // only in the log directories of the accepted homes
  rule,   // reading only the rule's three files, writing only the log
};

// Whether this build confines the request process at all (the build option
// KAVREL_CONFINEMENT).
bool confinement_built();

// The first step: installs the system-call filter (base/syscall_filter.hpp).
void confine_from_start();

// And in a request run with a form to read, before the body is read:
// writing (creating and appending) only in the directory of the log at the
// default location and of the log below each home of accepted_homes_file
// (past file_policy::homes_ruled_one_by_one homes, not narrowed), cutting
// back nothing; reading stays open, for the rule's files may be anywhere
// (driver/confinement_policy.hpp). It reads the first homes for the lookup
// (homes_of_request), and keeps the last log folder it rules open for the
// second step. A rule that cannot be made leaves the step out.
void confine_writing();

// The second step, once the rule lookup has found its three files: loads
// the zone data that the log line's local date needs, then keeps reading
// only users_path, ok_page_path and not_ok_page_path, by the descriptors
// that the lookup kept (rule_files_kept, closed here in every build), and
// writing only in the directory of log_path, by the first step's
// descriptor where that is the folder it kept. A rule that cannot be made
// leaves the step out.
void confine_to_rule();

#ifdef KAVREL_CONFINEMENT_PROBE
// Defined only by the test program of the confinement, which tries here
// what an attacker would; driver/entry.cpp calls it after each step when it
// is built into that program.
void probe_confinement(confinement_step step);
#endif

}  // namespace kavrel
