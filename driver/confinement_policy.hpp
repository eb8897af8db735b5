// What the request process may still do once it is confined: the calls
// that the system-call filter allows, with the checks of their arguments and
// why a request run makes each (base/syscall_filter.hpp builds the filter
// from them); and what each step leaves of the file system, the rights that
// Landlock handles and grants (base/landlock.hpp takes them).
#pragma once

#include <cstdint>
#include <span>

#include "base/landlock.hpp"
#include "base/syscall_filter.hpp"
#include "driver/confinement.hpp"

namespace kavrel {

// The calls of a request run, the most frequent first (with the
// sanitizers' own in a sanitizer build).
std::span<const allowed_call> request_calls();

// ---------------------------------------------------------------------------
// The file system: the Landlock rights of each step.
// ---------------------------------------------------------------------------

namespace file_policy {

using namespace landlock_right;

// The first step handles every right but reading, which stays open for the
// rule's files may be anywhere, and ioctl on devices, which the filter
// refuses already. Truncation is handled and granted nowhere: a file
// opened before the rule is known can never be cut back, the request's own
// log included (its append reserves its room first, so that no take-back is
// needed; base/sys.hpp).
inline constexpr std::uint64_t start_handled = ~(read_file | read_dir | ioctl_dev);

// The second step handles everything.
inline constexpr std::uint64_t rule_handled = ~std::uint64_t{0};

// A log's folder: creating the log and appending to it, and to the copies
// that rotation leaves there.
inline constexpr landlock_grant log_folder{0, make_reg | write_file};
// The log itself, where the link that it may be points: appending. A log
// that is a directory opens for writing no more than before.
inline constexpr landlock_grant log_file{write_file, 0};
// A file of the rule: reading it (a directory in its place: opening it,
// nothing below it).
inline constexpr landlock_grant rule_file{read_file, read_dir};

// The rights that step `step` handles on a kernel of Landlock ABI `abi`.
constexpr std::uint64_t handled_in(confinement_step step, int abi) {
  return (step == confinement_step::start ? start_handled : rule_handled) &
         landlock_known_rights(abi);
}

}  // namespace file_policy

}  // namespace kavrel
