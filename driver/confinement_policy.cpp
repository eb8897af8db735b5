#include "driver/confinement_policy.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include "base/sys.hpp"
#include "base/syscall_filter_builder.hpp"

namespace kavrel {

namespace {

// The calls of a request run, as strace shows them for requests of every
// kind: granted and denied, each error page, the -v and the rejected run, a
// log line under a file-size limit, SIGINT and SIGTERM during a slow body,
// a non-blocking pipe, the local date of the log line. The filter tries
// them in this order, the most frequent first (as a granted request makes
// them: openat and close 17 times, read 10, newfstatat 5, landlock_add_rule
// 5, landlock_create_ruleset 4, prlimit64 3, then twice or once).
constexpr allowed_call calls_of_a_request[] = {
    {SYS_openat,
     {low_word_is(2, O_RDONLY | O_CLOEXEC)},
     "the files of the request, for reading; never for writing in place, truncating or as a "
     "directory to create in"},
    {SYS_openat, {low_word_is(2, O_PATH | O_CLOEXEC)}, "the places of the Landlock rules"},
    // A mode matters only to a file that the open creates.
    {SYS_openat,
     {low_word_is(2, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC),
      low_word_without(3, ~std::uint32_t{appended_file_mode})},
     "the log, for appending, created when missing with no right beyond the log's own: never "
     "set-user-ID, set-group-ID, sticky or executable"},
    {SYS_close, {}, "every file is closed within the phase that opened it"},
    {SYS_read, {}, "the body, the configuration files, the page, zone data"},
    {SYS_write, {}, "the reply, the log line, the rejected command line"},
#ifdef SYS_newfstatat
    {SYS_newfstatat,
     {},
     "fstat: the log's size under a file-size limit, zone data, the kind of a rule's file"},
#endif
    {SYS_landlock_add_rule, {}, "Landlock, in each step: it can only take rights away"},
    {SYS_landlock_create_ruleset, {}, "the same"},
    // prlimit64's pid 0 is the process itself; a limit is only set when the
    // pointer to the new one, 64 bits, is not null.
    {SYS_prlimit64,
     {low_word_is(0, 0), low_word_is(1, RLIMIT_CPU)},
     "setrlimit(RLIMIT_CPU) at the start of a request run: this process only"},
    {SYS_prlimit64,
     {low_word_is(0, 0), low_word_is(2, 0), high_word_is(2, 0)},
     "getrlimit(RLIMIT_FSIZE) before the log line: this process only, and no limit set"},
    {SYS_landlock_restrict_self, {}, "the same"},
    {SYS_prctl,
     {low_word_is(0, PR_SET_NO_NEW_PRIVS)},
     "PR_SET_NO_NEW_PRIVS again before Landlock; nothing else of prctl"},
    {SYS_brk, {}, "malloc: the blocks of the form's fields"},
    {SYS_lseek, {}, "zone data; the end of the log after a short append"},
    // Reserving only: no other mode, which would punch a hole or zero a
    // range of another file opened for appending.
    {SYS_fallocate,
     {low_word_is(1, FALLOC_FL_KEEP_SIZE)},
     "the room of the log line reserved before it is appended"},
    {SYS_exit_group, {}, "the end of the process"},
    {SYS_mmap, {low_word_without(2, PROT_EXEC)}, "malloc: large blocks; never executable"},
    {SYS_munmap, {}, "free of a large block"},
    {SYS_mremap, {}, "realloc of a large block (a long form field)"},
    {SYS_rt_sigaction, {}, "ignore_signal installs itself again"},
    {SYS_rt_sigreturn, {}, "the return from ignore_signal"},
    {SYS_restart_syscall, {}, "a call restarted after a signal"},
#ifdef SYS_poll
    {SYS_poll, {}, "waiting until a non-blocking pipe is ready"},
#else
    {SYS_ppoll, {}, "the same, where the machine has no poll"},
#endif
    {SYS_clock_gettime, {}, "the log's date, where the vDSO is not used"},
#ifdef SYS_time
    {SYS_time, {}, "the same"},
#endif
    {SYS_exit, {}, "the end of the process, where exit_group is not used"},
    {SYS_rt_sigprocmask, {}, "abort() blocks signals before it raises SIGABRT"},
    {SYS_getpid, {}, "abort() names its own process to tgkill"},
    {SYS_gettid, {}, "and its own thread"},
    {SYS_tgkill, {low_word_is_own_process(0)}, "abort(), raise(): a signal to itself only"},
    {SYS_writev, {}, "the C library's last message before an abort"},
    // Failing, not ending the process: the take-back after a short append
    // (base/sys.hpp) makes it, and the append only reports its failure.
    {SYS_ftruncate,
     {},
     "refused with EACCES: no file is ever cut back, before the rule is known or after",
     EACCES},
#ifdef KAVREL_SANITIZER_CALLS
    // The sanitizers' run-time in a sanitizer build; most of it is
    // LeakSanitizer's check at the end, which runs a tracer task that
    // shares the memory, stops the process and reads its registers.
    {SYS_prctl,
     {},
     "LeakSanitizer's tracer asks PR_GET_DUMPABLE, PR_SET_PTRACER, PR_SET_PDEATHSIG"},
    {SYS_sigaltstack, {}, "the sanitizers look at their signal stack"},
    {SYS_mprotect, {low_word_without(2, PROT_EXEC)}, "the guard page of the tracer's stack"},
    {SYS_madvise, {}, "the allocator gives back the pages of freed blocks"},
    {SYS_clone,
     {low_word_is(0, CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED)},
     "LeakSanitizer's tracer: a task in the same memory, never a new process"},
    {SYS_wait4, {}, "waiting for the tracer"},
    {SYS_sched_yield, {}, "waiting for the tracer to start"},
    {SYS_futex, {}, "the tracer's start and end"},
    {SYS_getppid, {}, "the tracer checks that the process is still there"},
    {SYS_dup,
     {},
     "a file the run-time opens as descriptor 0, 1 or 2 (standard streams closed) is moved "
     "above them"},
    {SYS_open, {low_word_is(1, O_RDONLY)}, "/proc/self/maps: reading only"},
    {SYS_open, {low_word_is(1, O_RDONLY | O_DIRECTORY)}, "/proc/PID/task: listing only"},
    {SYS_getdents, {}, "the tracer lists the threads in /proc/PID/task"},
    {SYS_getdents64, {}, "the same"},
    {SYS_ptrace,
     {low_word_is_own_process(1)},
     "the tracer stops the process and reads its registers: this process only"},
#endif
};

}  // namespace

std::span<const allowed_call> request_calls() {
  return calls_of_a_request;
}

const filter_image& request_filter() {
  // A constant: a request builds nothing, and its first call is the install.
  static constexpr filter_image image = build_filter_image(calls_of_a_request);
  return image;
}

// ---------------------------------------------------------------------------
// The file system: the Landlock rights of each step.
// ---------------------------------------------------------------------------

}  // namespace kavrel
