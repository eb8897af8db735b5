// Landlock, the kernel's file-system sandbox for unprivileged processes:
// the ABI the running kernel gives, the rights each ABI knows, and a
// ruleset that the process takes on for good. Which rights a step of the
// request handles and grants is the confinement's policy, in driver/.
#pragma once

#include <cstdint>

namespace kavrel {

// The rights on the file system (linux/landlock.h), written out here so
// that the program builds with the headers of an older kernel than it runs
// on.
namespace landlock_right {
inline constexpr std::uint64_t execute = 1ULL << 0;
inline constexpr std::uint64_t write_file = 1ULL << 1;
inline constexpr std::uint64_t read_file = 1ULL << 2;
inline constexpr std::uint64_t read_dir = 1ULL << 3;
inline constexpr std::uint64_t make_reg = 1ULL << 8;
inline constexpr std::uint64_t refer = 1ULL << 13;      // from ABI 2
inline constexpr std::uint64_t truncate = 1ULL << 14;   // from ABI 3
inline constexpr std::uint64_t ioctl_dev = 1ULL << 15;  // from ABI 5
// The rights that a rule on a file (not a directory) may grant.
inline constexpr std::uint64_t of_files = execute | write_file | read_file | truncate | ioctl_dev;
}  // namespace landlock_right

// The Landlock ABI of the running kernel, from 1 up; 0 where it has none
// (not built, or not enabled at boot).
int landlock_abi();

// Every right on the file system that ABI `abi` knows; none for 0: the
// first 13 (execute, write, read, read a directory, remove, make each kind
// of file) from ABI 1, refer (link or rename across directories) from 2,
// truncate from 3, ioctl on devices from 5.
constexpr std::uint64_t landlock_known_rights(int abi) {
  int rights = abi >= 5 ? 16 : abi >= 3 ? 15 : abi == 2 ? 14 : abi == 1 ? 13 : 0;
  return (1ULL << rights) - 1;
}

// What a rule grants on the place it names: `on_file` when that is a file,
// `on_directory` (beneath it) when it is a directory.
struct landlock_grant {
  std::uint64_t on_file;
  std::uint64_t on_directory;
};

// Whether a place that could not be opened for a rule (errno `error`)
// needs no rule: it is missing or out of reach for this process (a
// directory on the way that it may not search, a loop of links, a name too
// long), so that the request's own opens of it fail the same way with or
// without the rule. Any other failure (no descriptor left, no memory)
// leaves a rule the request may need unmade.
bool landlock_rule_unneeded(int error);

// A ruleset being put together, which the process then takes on for good:
// from then on, an access that it handles and no rule grants fails with
// EACCES. It remembers a rule that could not be made, and is then never
// taken on: a ruleset without a rule the request needs would refuse it.
class landlock_ruleset {
 public:
  // Handles `handled`, as far as `abi` knows it, on the file system, and
  // on the network and in the scopes all that `abi` knows. Where the kernel
  // has no Landlock (abi 0) it is never made.
  landlock_ruleset(int abi, std::uint64_t handled);
  ~landlock_ruleset();
  landlock_ruleset(const landlock_ruleset&) = delete;
  landlock_ruleset& operator=(const landlock_ruleset&) = delete;

  // Whether it was created and every rule so far could be made.
  bool whole() const { return fd_ >= 0 && !broken_; }

  // Grants `grant` on the file or directory open as `fd` (any descriptor,
  // O_PATH or not), which stays open. A place that is neither file nor
  // directory gets `on_file`.
  void allow(int fd, const landlock_grant& grant);
  // The same for the place at `path`, opened as a place for the rule and
  // closed again; nothing when landlock_rule_unneeded() says so. Whether
  // the place was there to open.
  bool allow(const char* path, const landlock_grant& grant);
  // The same, keeping the place open where it is a directory (and the
  // ruleset whole): its descriptor, for a later ruleset to rule that very
  // directory (allow_directory); else -1, the place closed again.
  int allow_keeping_directory(const char* path, const landlock_grant& grant);
  // Grants `grant` on the directory open as `fd`, which stays open, with no
  // look at what it is.
  void allow_directory(int fd, const landlock_grant& grant);
  // Counts as a rule that could not be made.
  void break_off() { broken_ = true; }

  // Takes the ruleset on when whole(). Requires PR_SET_NO_NEW_PRIVS (the
  // driver sets it once). False, with the process unchanged, otherwise.
  bool restrict_self();

 private:
  // allow(fd, grant), telling whether the place is a directory.
  void allow(int fd, const landlock_grant& grant, bool& directory);
  // The rule granting `rights`, none when the ruleset handles none of them.
  void add_rule(int fd, std::uint64_t rights);
  // The place at `path`, opened for a rule; -1 where it needs none or
  // could not be opened (then the ruleset is broken).
  int open_place(const char* path);

  std::uint64_t handled_ = 0;
  int fd_ = -1;
  bool broken_ = false;
};

}  // namespace kavrel
