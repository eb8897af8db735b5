// What the request process may still do once it is confined: the calls
// that the system-call filter allows, with the checks of their arguments and
// why a request run makes each (base/syscall_filter.hpp builds the filter
// from them); and what each step leaves of the file system, the rights that
// Landlock handles and grants (base/landlock.hpp takes them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/landlock.hpp"
#include "base/syscall_filter.hpp"
#include "driver/confinement.hpp"

namespace kavrel {

// The calls of a request run, the most frequent first (with the
// sanitizers' own in a sanitizer build).
std::span<const allowed_call> request_calls();

// The filter's image of request_calls(), built as the program is compiled.
const filter_image& request_filter();

// ---------------------------------------------------------------------------
// The file system: the Landlock rights of each step.
// ---------------------------------------------------------------------------

namespace file_policy {

using namespace landlock_right;

// Cutting a file back is the filter's to refuse, from the start: it ends a
// process that opens a file to truncate it and fails ftruncate, and no
// call truncates by path. Landlock does not handle it then, for a right
// that a ruleset handles makes every later open walk the file's path to the
// root to look for a rule granting it, reading ones too. Only where the
// filter could not be installed do both steps handle it, granted nowhere:
// a file opened before the rule is known can then never be cut back either.
// The request's own log needs no take-back after a short append: its room
// is reserved first (base/sys.hpp).
//
// The first step handles every right but reading, which stays open for the
// rule's files may be anywhere, ioctl on devices, which the filter refuses
// already, and truncation.
inline constexpr std::uint64_t start_handled = ~(read_file | read_dir | ioctl_dev | truncate);

// Accepted homes up to which the first step makes a rule for the log of
// each: each costs the request a few microseconds. Past them it takes another
// shape, whose cost does not grow with the homes: it leaves writing and
// creating regular files open (where the web server's user may) until the
// rule is known, and refuses all the rest as before.
inline constexpr std::size_t homes_ruled_one_by_one = 16;

enum class start_shape {
  log_folders,  // writing only in the log folders, one rule for each
  many_homes,   // writing not narrowed before the rule is known
};

inline constexpr std::uint64_t start_handled_many_homes = start_handled & ~(write_file | make_reg);

// The second step handles everything but truncation.
inline constexpr std::uint64_t rule_handled = ~truncate;

// A log's folder: creating the log and appending to it, and to the copies
// that rotation leaves there.
inline constexpr landlock_grant log_folder{0, make_reg | write_file};
// The log itself, where the link that it may be points: appending. A log
// that is a directory opens for writing no more than before.
inline constexpr landlock_grant log_file{write_file, 0};
// A file of the rule: reading it (a directory in its place: opening it,
// nothing below it).
inline constexpr landlock_grant rule_file{read_file, read_dir};

// The rights that step `step` handles on a kernel of Landlock ABI `abi`,
// the first step in the shape `shape`, with the filter installed or not.
constexpr std::uint64_t handled_in(confinement_step step, int abi,
                                   start_shape shape = start_shape::log_folders,
                                   bool filtered = true) {
  std::uint64_t start =
      shape == start_shape::log_folders ? start_handled : start_handled_many_homes;
  std::uint64_t handled =
      (step == confinement_step::start ? start : rule_handled) | (filtered ? 0 : truncate);
  return handled & landlock_known_rights(abi);
}

}  // namespace file_policy

}  // namespace kavrel
