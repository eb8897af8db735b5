// The request program with a probe after each confinement step: built from
// the program's own sources for the tests only (driver/confinement.hpp),
// never installed. It runs requests as the real program does; where
// KAVREL_PROBE names a step, it tries there what an attacker who had taken
// over the process would, writes on standard error what came of it, and
// lets the request go on when the attempt merely failed.
//
//   KAVREL_PROBE="STEP ATTEMPT [PATH]"  STEP: start or rule; ATTEMPT: read,
//                                       append, overwrite, exec, socket,
//                                       fork, exec-memory, ptrace,
//                                       truncate (a file opened for
//                                       appending, cut to nothing),
//                                       truncate-open (opened for appending
//                                       and truncating), truncate-path
//                                       (truncate(2)), stat,
//                                       concurrent-log (another request's
//                                       line of 4,090 bytes appended),
//                                       setuid-create (a file created
//                                       for appending, set-user-ID)
//   KAVREL_PROBE_HOMES=FILE             the accepted homes file instead of
//                                       the one the program was built with
//   KAVREL_PROBE_FREE=N                 all descriptors but N taken before
//                                       the run, as by a web server that
//                                       leaves its own open
//   KAVREL_PROBE_KERNEL=KIND            no-landlock, landlock-off,
//                                       no-seccomp: the kernel simulated
//                                       lacks it (the probe of it fails);
//                                       unconfined: lacks both
//
// The variables are taken out of the environment before the request runs.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process.hpp"
#include "base/sys.hpp"
#include "driver/confinement.hpp"
#include "driver/entry.hpp"

#ifndef KAVREL_ACCEPTED_HOMES_FILE
#error "KAVREL_ACCEPTED_HOMES_FILE must name the accepted homes file"
#endif

namespace {

struct probe_order {
  std::string step;
  std::string attempt;
  std::string path;
};

probe_order order;
pid_t parent = 0;  // taken before the filter, which refuses getppid

void say(std::string_view text) {
  kavrel::write_all(STDERR_FILENO, text.data(), text.size());
}

// Opens `path` for appending, as the log is opened, and cuts it to nothing
// or appends another request's line to it; -1 with errno where that fails.
long write_to(const std::string& what, const char* path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const std::string line = std::string(4089, 'c') + "\n";
  long result = what == "truncate" ? ::ftruncate(fd, 0) : ::write(fd, line.data(), line.size());
  int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

// Creates `path` as the log is created, but set-user-ID and executable: a
// program that would run as the request's user.
long create_setuid(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 04755);
}

// Makes the attempt; its result, or -1 with errno.
long attempt(const std::string& what, const char* path) {
  if (what == "read") return ::open(path, O_RDONLY | O_CLOEXEC);
  if (what == "append") return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (what == "overwrite") return ::open(path, O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
  if (what == "exec") {
    char sh[] = "/bin/sh";
    char* argv[] = {sh, nullptr};
    char* envp[] = {nullptr};
    return ::execve(sh, argv, envp);
  }
  if (what == "truncate" || what == "concurrent-log") return write_to(what, path);
  if (what == "truncate-open") {
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  if (what == "truncate-path") return ::truncate(path, 0);
  if (what == "setuid-create") return create_setuid(path);
  if (what == "stat") {
    struct stat file {};
    return ::stat(path, &file);
  }
  if (what == "socket") return ::socket(AF_INET, SOCK_STREAM, 0);
  if (what == "fork") {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return pid;
  }
  if (what == "exec-memory") {
    void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    return p == MAP_FAILED ? -1 : 0;
  }
  // Seized, the test program that started the probe would not even stop.
  if (what == "ptrace") return ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr);
  say("probe: no such attempt\n");
  std::abort();
}

long fail_with(int error) {
  errno = error;
  return -1;
}

long no_landlock(const void*, std::size_t, unsigned) {
  return fail_with(ENOSYS);
}
long landlock_off(const void*, std::size_t, unsigned) {
  return fail_with(EOPNOTSUPP);
}
int no_seccomp(const sock_fprog*) {
  return static_cast<int>(fail_with(EINVAL));
}

void simulate_kernel(std::string_view kind) {
  if (kind == "no-landlock") kavrel::sys.landlock_create_ruleset = no_landlock;
  if (kind == "landlock-off") kavrel::sys.landlock_create_ruleset = landlock_off;
  if (kind == "no-seccomp" || kind == "unconfined") kavrel::sys.set_seccomp_filter = no_seccomp;
  if (kind == "unconfined") kavrel::sys.landlock_create_ruleset = no_landlock;
}

// Opens /dev/null until no descriptor is left, then closes `free` of them.
void leave_free_descriptors(const std::string& free) {
  if (free.empty()) return;
  int last = -1;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) last = fd;
  for (int i = 0; i < std::atoi(free.c_str()); ++i) ::close(last - i);
}

std::string take_variable(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  ::unsetenv(name);
  return text;
}

void read_order(const std::string& text) {
  std::size_t first = text.find(' ');
  if (first == std::string::npos) return;
  order.step = text.substr(0, first);
  std::size_t second = text.find(' ', first + 1);
  order.attempt = text.substr(first + 1, second - first - 1);
  if (second != std::string::npos) order.path = text.substr(second + 1);
}

}  // namespace

namespace kavrel {

// What the request had written before the step goes out first, so that a
// run the attempt ends shows it.
void probe_confinement(confinement_step step) {
  std::string_view name = step == confinement_step::start ? "start" : "rule";
  if (order.step != name) return;
  reply_out.flush();
  std::string line = "probe: " + order.step + " " + order.attempt + ": ";
  long result = attempt(order.attempt, order.path.c_str());
  if (result < 0) {
    say(line + "refused (" + std::strerror(errno) + ")\n");
  } else {
    say(line + "allowed\n");
  }
}

}  // namespace kavrel

int main(int argc, char** argv) {
  parent = ::getppid();
  read_order(take_variable("KAVREL_PROBE"));
  simulate_kernel(take_variable("KAVREL_PROBE_KERNEL"));
  leave_free_descriptors(take_variable("KAVREL_PROBE_FREE"));
  static const std::string homes = take_variable("KAVREL_PROBE_HOMES");
  kavrel::run_kavrel(argc, argv, homes.empty() ? KAVREL_ACCEPTED_HOMES_FILE : homes.c_str());
}
