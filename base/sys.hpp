// Thin seam over the system calls the program makes, so that tests can
// inject EINTR, short transfers and failures.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "base/rooms.hpp"

struct sock_fprog;

namespace kavrel {

struct sys_calls {
  ssize_t (*read)(int fd, void* buf, std::size_t count);
  ssize_t (*write)(int fd, const void* buf, std::size_t count);
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  // The kernel's confinement: prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER) and
  // landlock_create_ruleset(2). A test makes them fail as a kernel without
  // seccomp filters or without Landlock does.
  int (*set_seccomp_filter)(const sock_fprog* program);
  long (*landlock_create_ruleset)(const void* attr, std::size_t size, unsigned flags);
  // fallocate(2): room reserved at the end of the log. A test makes the
  // disk full.
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
};

// The calls in use; the real ones unless a test has swapped them.
extern sys_calls sys;

// The real system calls.
sys_calls real_sys_calls();

// read(2) retried on EINTR. Returns the count read, 0 at end of input, or
// -1 on a failure other than EINTR.
ssize_t read_some(int fd, void* buf, std::size_t count);

// Writes all of buf, retrying on EINTR and after short writes. Returns
// false on the first failure; what went out before it stays written.
bool write_all(int fd, const void* buf, std::size_t count);

// Appends all of buf to a descriptor opened for appending in one write, or
// nothing at all: bytes that would take a regular file past the file-size
// limit are not written, nor those for which the file system has no room
// (a full disk, a quota: the room is reserved at the end of the file
// first, where the file system can reserve it). The head of a short write
// all the same (another writer appending meanwhile) is cut off again while
// it is still the end of the file, where the file may be cut back. True
// when all of buf was written.
bool append_whole(int fd, const void* buf, std::size_t count);

// Opens a file for reading; -1 when it cannot be opened.
int open_for_reading(const char* path);

// Opens a path held in a buffer for reading; an over-long path cannot be
// opened.
int open_path(const path_text& path);

// The mode a file opened for appending is created with, before the umask.
inline constexpr mode_t appended_file_mode = 0666;

// Opens a file for appending, creating it when missing; -1 on failure.
int open_for_appending(const char* path);

// close(2); EINTR is not retried, as the descriptor is gone either way.
void close_fd(int fd);

}  // namespace kavrel
