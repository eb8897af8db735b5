// Landlock, the kernel's file-system sandbox for unprivileged processes:
// the ABI the running kernel gives, and the narrowing of the process to the
// files of its request.
#pragma once

#include <span>

namespace kavrel {

// The Landlock ABI of the running kernel, from 1 up; 0 where it has none
// (not built, or not enabled at boot).
int landlock_abi();

// Narrows the file system of the process for good: each of `read_files`
// stays open for reading; in the directory of `log_file` a regular file may
// be created and written, and `log_file` itself, when it exists, also cut
// back; everything else is closed to the process, and a file opened from
// then on outside these fails with EACCES. A file that cannot be opened now
// stays closed. Sets PR_SET_NO_NEW_PRIVS, as Landlock needs. False, with the
// process unchanged, where the kernel has no Landlock.
bool restrict_to_files(std::span<const char* const> read_files, const char* log_file);

}  // namespace kavrel
