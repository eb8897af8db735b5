#include "base/sys.hpp"

#include <cerrno>

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/invariant.hpp"

namespace kavrel {

namespace {

int real_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

// Without SECCOMP_FILTER_FLAG_SPEC_ALLOW the kernel would also turn on
// the mitigation of speculative store bypass for the process, which guards
// code against other code in the same process (a JIT's sandbox, say) and
// here would only make every request slower. A kernel before 4.17 has no
// flags: then the filter goes in through prctl.
int real_set_seccomp_filter(const sock_fprog* program) {
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, program) ==
      0) {
    return 0;
  }
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, program, 0, 0);
}

long real_landlock_create_ruleset(const void* attr, std::size_t size, unsigned flags) {
#ifdef SYS_landlock_create_ruleset
  return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
#else
  errno = ENOSYS;
  return -1;
#endif
}

// A web server may hand over non-blocking pipes; wait until the descriptor
// is ready rather than take EAGAIN for a failure.
bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

void wait_until_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// Whether count more bytes keep a regular file of `size` bytes within the
// file-size limit.
bool fits_file_size_limit(off_t size, std::size_t count) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  auto used = static_cast<rlim_t>(size);
  return used <= limit.rlim_cur && count <= limit.rlim_cur - used;
}

// Reserves the room of count more bytes behind the `size` bytes of a
// regular file, without changing its size, so that the write cannot run
// out of room part-way. False when the file system has no room; a file
// system that reserves nothing leaves it to the write.
bool reserve_room(int fd, off_t size, std::size_t count) {
  for (;;) {
    if (sys.fallocate(fd, FALLOC_FL_KEEP_SIZE, size, static_cast<off_t>(count)) == 0) return true;
    if (errno != EINTR) return errno != ENOSPC && errno != EDQUOT;
  }
}

// Whether count more bytes may be appended to the file open as fd: within
// the file-size limit and with room reserved, for a regular file (only its
// size is bounded, and only it has blocks to reserve).
bool room_for_append(int fd, std::size_t count) {
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return true;
  return fits_file_size_limit(file.st_size, count) && reserve_room(fd, file.st_size, count);
}

// Cuts the `written` bytes of a short append off the file again, unless
// something was appended behind them.
void take_back_short_append(int fd, std::size_t written) {
  off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat file {};
  if (end < static_cast<off_t>(written) || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) ||
      file.st_size != end) {
    return;
  }
  while (::ftruncate(fd, end - static_cast<off_t>(written)) != 0 && errno == EINTR) {
  }
}

}  // namespace

sys_calls real_sys_calls() {
  return sys_calls{::read,
                   ::write,
                   real_open,
                   ::close,
                   real_set_seccomp_filter,
                   real_landlock_create_ruleset,
                   ::fallocate};
}

sys_calls sys = real_sys_calls();

ssize_t read_some(int fd, void* buf, std::size_t count) {
  for (;;) {
    ssize_t n = sys.read(fd, buf, count);
    if (n >= 0) return n;
    if (would_block()) {
      wait_until_ready(fd, POLLIN);
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

bool write_all(int fd, const void* buf, std::size_t count) {
  const char* p = static_cast<const char*>(buf);
  while (count > 0) {
    ssize_t n = sys.write(fd, p, count);
    if (n < 0) {
      if (would_block()) {
        wait_until_ready(fd, POLLOUT);
      } else if (errno != EINTR) {
        return false;
      }
      continue;
    }
    if (n == 0) return false;
    KAVREL_INVARIANT(static_cast<std::size_t>(n) <= count);
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool append_whole(int fd, const void* buf, std::size_t count) {
  if (!room_for_append(fd, count)) return false;
  for (;;) {
    ssize_t n = sys.write(fd, buf, count);
    if (n >= 0 && static_cast<std::size_t>(n) == count) return true;
    if (n > 0) {
      take_back_short_append(fd, static_cast<std::size_t>(n));
      return false;
    }
    if (n == 0 || errno != EINTR) return false;
  }
}

int open_for_reading(const char* path) {
  for (;;) {
    int fd = sys.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int open_path(const path_text& path) {
  return path.overlong() ? -1 : open_for_reading(path.c_str());
}

int open_for_appending(const char* path) {
  for (;;) {
    int fd = sys.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, appended_file_mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void close_fd(int fd) {
  sys.close(fd);
}

}  // namespace kavrel
