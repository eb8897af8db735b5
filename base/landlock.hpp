// Landlock, the kernel's file-system sandbox for unprivileged processes:
// the ABI the running kernel gives, and the narrowing of the process to the
// files of its request.
#pragma once

#include <cstdint>
#include <span>

namespace kavrel {

// The Landlock ABI of the running kernel, from 1 up; 0 where it has none
// (not built, or not enabled at boot).
int landlock_abi();

// A ruleset being put together, which the process then takes on for good
// (restrict_self): from then on, a file opened outside its rules fails with
// EACCES. Each rule names a file that is opened now, as a place; one that
// cannot be opened gives no rule. Where the kernel has no Landlock the
// ruleset does nothing.
class landlock_rules {
 public:
  // What the ruleset closes: the whole file system, or everything but
  // reading (a first, wider step).
  enum class scope { everything, all_but_reading };

  explicit landlock_rules(scope what);
  ~landlock_rules();
  landlock_rules(const landlock_rules&) = delete;
  landlock_rules& operator=(const landlock_rules&) = delete;

  // False where the kernel has no Landlock (not built, or not enabled at
  // boot).
  bool available() const { return ruleset_ >= 0; }

  // Reading the file at `path` (a directory in its place: opening it,
  // nothing below it).
  void allow_reading(const char* path);
  // Creating and writing regular files in the directory of `log_file`,
  // where the log may be missing or taken away by a rotation at any time;
  // `log_file` itself may also be cut back. With `truncating_all`, every
  // file there may.
  void allow_log(const char* log_file, bool truncating_all = false);

  // Sets PR_SET_NO_NEW_PRIVS, as Landlock needs, and takes the ruleset on.
  // False, with the process unchanged, where that fails.
  bool restrict_self();

 private:
  void allow_path(const char* path, std::uint64_t file_rights, std::uint64_t directory_rights);

  int abi_ = 0;
  int ruleset_ = -1;
};

// The second step of the request: reading only `read_files`, writing only
// as allow_log() says. False where the kernel has no Landlock.
bool restrict_to_files(std::span<const char* const> read_files, const char* log_file);

}  // namespace kavrel
