#include "base/syscall_filter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/invariant.hpp"
#include "base/sys.hpp"

namespace kavrel {

namespace {

#ifdef KAVREL_SANITIZER_CALLS
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif

// The calls of a request run, as strace shows them for requests of every
// kind: granted and denied, each error page, the -v and the rejected run, a
// log line under a file-size limit, SIGINT and SIGTERM during a slow body,
// a non-blocking pipe, the local date of the log line.
constexpr allowed_call request_calls[] = {
    {SYS_read, call_condition::any, "the body, the configuration files, the page, zone data"},
    {SYS_write, call_condition::any, "the reply, the log line, the rejected command line"},
    {SYS_openat, call_condition::open_flags,
     "the files of the request: for reading (O_RDONLY), the log for appending and creating "
     "(O_WRONLY|O_APPEND|O_CREAT), and the files of the Landlock rules (O_PATH), each with "
     "O_CLOEXEC; never for writing in place, truncating or as a directory to create in"},
    {SYS_close, call_condition::any, "every file is closed within the phase that opened it"},
    {SYS_brk, call_condition::any, "malloc: the blocks of the form's fields"},
    {SYS_mmap, call_condition::no_exec_memory, "malloc: large blocks; never executable"},
    {SYS_mremap, call_condition::any, "realloc of a large block (a long form field)"},
    {SYS_munmap, call_condition::any, "free of a large block"},
#ifdef SYS_newfstatat
    {SYS_newfstatat, call_condition::any,
     "fstat: the log's size under a file-size limit, zone data, the kind of a rule's file"},
#endif
    {SYS_lseek, call_condition::any, "zone data; the end of the log after a short append"},
    {SYS_ftruncate, call_condition::any, "a short append cut off the log again"},
    {SYS_prlimit64, call_condition::own_limits,
     "getrlimit(RLIMIT_FSIZE) before the log line; setrlimit(RLIMIT_CPU) at the start of a "
     "request run; this process only, and no other limit set"},
#ifdef SYS_poll
    {SYS_poll, call_condition::any, "waiting until a non-blocking pipe is ready"},
#else
    {SYS_ppoll, call_condition::any, "the same, where the machine has no poll"},
#endif
    {SYS_rt_sigaction, call_condition::any, "ignore_signal installs itself again"},
    {SYS_rt_sigreturn, call_condition::any, "the return from ignore_signal"},
    {SYS_restart_syscall, call_condition::any, "a call restarted after a signal"},
    {SYS_rt_sigprocmask, call_condition::any, "abort() blocks signals before it raises SIGABRT"},
    {SYS_getpid, call_condition::any, "abort() names its own process to tgkill"},
    {SYS_gettid, call_condition::any, "and its own thread"},
    {SYS_tgkill, call_condition::own_process, "abort(), raise(): a signal to itself only"},
    {SYS_clock_gettime, call_condition::any, "the log's date, where the vDSO is not used"},
#ifdef SYS_time
    {SYS_time, call_condition::any, "the same"},
#endif
    {SYS_writev, call_condition::any, "the C library's last message before an abort"},
    {SYS_prctl, sanitizer_build ? call_condition::any : call_condition::no_new_privs,
     "PR_SET_NO_NEW_PRIVS again before Landlock; nothing else of prctl (but in a sanitizer "
     "build: LeakSanitizer's tracer asks PR_GET_DUMPABLE, PR_SET_PTRACER, PR_SET_PDEATHSIG)"},
    {SYS_landlock_create_ruleset, call_condition::any,
     "Landlock, once the rule is known: it can only take rights away"},
    {SYS_landlock_add_rule, call_condition::any, "the same"},
    {SYS_landlock_restrict_self, call_condition::any, "the same"},
    {SYS_exit_group, call_condition::any, "the end of the process"},
    {SYS_exit, call_condition::any, "the same"},
#ifdef KAVREL_SANITIZER_CALLS
    // The sanitizers' run-time in a sanitizer build; most of it is
    // LeakSanitizer's check at the end, which runs a tracer task that
    // shares the memory, stops the process and reads its registers.
    {SYS_sigaltstack, call_condition::any, "the sanitizers look at their signal stack"},
    {SYS_mprotect, call_condition::no_exec_memory, "the guard page of the tracer's stack"},
    {SYS_madvise, call_condition::any, "the allocator gives back the pages of freed blocks"},
    {SYS_clone, call_condition::sanitizer_tracer,
     "LeakSanitizer's tracer: a task in the same memory, never a new process"},
    {SYS_wait4, call_condition::any, "waiting for the tracer"},
    {SYS_sched_yield, call_condition::any, "waiting for the tracer to start"},
    {SYS_futex, call_condition::any, "the tracer's start and end"},
    {SYS_getppid, call_condition::any, "the tracer checks that the process is still there"},
    {SYS_open, call_condition::sanitizer_open, "/proc/self/maps, /proc/PID/task: reading only"},
    {SYS_getdents, call_condition::any, "the tracer lists the threads in /proc/PID/task"},
    {SYS_getdents64, call_condition::any, "the same"},
    {SYS_ptrace, call_condition::trace_own_process,
     "the tracer stops the process and reads its registers: this process only"},
#endif
};

#if defined(__x86_64__)
constexpr std::uint32_t filter_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t filter_arch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t filter_arch = 0;
#endif

// What the filter answers a call outside the table: the end of the process,
// at once, by SIGSYS. A call that failed with EPERM would leave an attacker
// running to try the next one; the request program never makes such a
// call, so the end costs no request that the program serves as it should.
constexpr std::uint32_t refuse = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;

// The flags that openat accepts: reading, appending to the log (and
// creating it), a place for a Landlock rule.
constexpr std::uint32_t open_flags[] = {
    O_RDONLY | O_CLOEXEC,
    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
    O_PATH | O_CLOEXEC,
};
// The sanitizers' run-time opens /proc/self/maps and /proc/PID/task with
// open(2) itself, for reading only.
constexpr std::uint32_t sanitizer_open_flags[] = {O_RDONLY, O_RDONLY | O_DIRECTORY};

// The clone of LeakSanitizer's tracer.
constexpr std::uint32_t tracer_clone = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low half of an argument comes first");

constexpr std::uint32_t arg_low(std::size_t i) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * i);
}
constexpr std::uint32_t arg_high(std::size_t i) {
  return arg_low(i) + 4;
}

// The rows in the order of their numbers, which the filter searches.
constexpr auto sorted_calls = [] {
  std::array<allowed_call, std::size(request_calls)> rows{};
  std::copy(std::begin(request_calls), std::end(request_calls), rows.begin());
  std::sort(rows.begin(), rows.end(),
            [](const allowed_call& a, const allowed_call& b) { return a.number < b.number; });
  return rows;
}();

// Rows that a leaf of the search tries one after the other.
constexpr std::size_t leaf_rows = 6;

// Instructions that the check of a condition takes.
constexpr std::size_t condition_size(call_condition c) {
  switch (c) {
    case call_condition::any:
      return 0;  // the leaf's one return that allows
    case call_condition::open_flags:
      return std::size(open_flags) + 3;
    case call_condition::sanitizer_open:
      return std::size(sanitizer_open_flags) + 3;
    case call_condition::no_exec_memory:
    case call_condition::own_process:
    case call_condition::no_new_privs:
    case call_condition::sanitizer_tracer:
    case call_condition::trace_own_process:
      return 4;
    case call_condition::own_limits:
      return 10;
  }
  return 0;
}

// Instructions that the search of rows [first, last) takes.
constexpr std::size_t search_size(std::size_t first, std::size_t last) {
  if (last - first > leaf_rows) {
    std::size_t middle = first + (last - first) / 2;
    return 1 + search_size(first, middle) + search_size(middle, last);
  }
  std::size_t size = 2;  // the refusal behind the last row, and the return that allows
  for (std::size_t i = first; i < last; ++i) size += 1 + condition_size(sorted_calls[i].condition);
  return size;
}

// The program, built in place. The call's number is found by a balanced
// search over the sorted rows rather than by trying every row in turn: the
// kernel compiles the filter when it installs it, at a cost that grows with
// its length, and a short search is a short program.
class filter_program {
 public:
  filter_program() = default;
  sock_fprog build(std::uint32_t pid);

 private:
  // The program fills its room exactly (search_size counts it), and no
  // jump goes farther than the 255 instructions its offset can hold.
  void put(sock_filter f) {
    KAVREL_INVARIANT(size_ < room);
    code_[size_++] = f;
  }
  void load(std::uint32_t offset) { put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void ret(std::uint32_t action) { put(BPF_STMT(BPF_RET | BPF_K, action)); }
  void jump(std::uint16_t test, std::uint32_t k, std::size_t if_true, std::size_t if_false) {
    KAVREL_INVARIANT(if_true <= UINT8_MAX && if_false <= UINT8_MAX);
    put(BPF_JUMP(BPF_JMP | test | BPF_K, k, static_cast<std::uint8_t>(if_true),
                 static_cast<std::uint8_t>(if_false)));
  }
  // Allows the call when the word at `offset` is `value`.
  void allow_if_equal(std::uint32_t offset, std::uint32_t value) {
    load(offset);
    jump(BPF_JEQ, value, 1, 0);
    ret(refuse);
    ret(allow);
  }
  // Allows the call when the word at `offset` has none of `bits`.
  void allow_unless_set(std::uint32_t offset, std::uint32_t bits) {
    load(offset);
    jump(BPF_JSET, bits, 0, 1);
    ret(refuse);
    ret(allow);
  }
  // Allows the call when the word at `offset` is one of `values`.
  void allow_if_one_of(std::uint32_t offset, std::span<const std::uint32_t> values) {
    load(offset);
    for (std::size_t i = 0; i < values.size(); ++i) jump(BPF_JEQ, values[i], values.size() - i, 0);
    ret(refuse);
    ret(allow);
  }
  // The instructions that check a row's condition, the call's arguments
  // loaded as needed; each path ends in a return.
  void condition(call_condition c);
  void allow_own_limits();
  // The search of rows [first, last), the number in the accumulator.
  void search(std::size_t first, std::size_t last);

  static constexpr std::size_t room = search_size(0, sorted_calls.size()) + 5;
  std::array<sock_filter, room> code_{};
  std::size_t size_ = 0;
  std::uint32_t pid_ = 0;
};

void filter_program::condition(call_condition c) {
  switch (c) {
    case call_condition::any:
      return ret(allow);
    case call_condition::open_flags:  // the flags are an int: the low half
      return allow_if_one_of(arg_low(2), open_flags);
    case call_condition::sanitizer_open:  // open(2) has them one place earlier
      return allow_if_one_of(arg_low(1), sanitizer_open_flags);
    case call_condition::no_exec_memory:  // prot of mmap and of mprotect
      return allow_unless_set(arg_low(2), PROT_EXEC);
    case call_condition::own_process:  // tgkill's thread group
      return allow_if_equal(arg_low(0), pid_);
    case call_condition::no_new_privs:  // prctl's option
      return allow_if_equal(arg_low(0), PR_SET_NO_NEW_PRIVS);
    case call_condition::own_limits:
      return allow_own_limits();
    case call_condition::sanitizer_tracer:  // clone's flags
      return allow_if_equal(arg_low(0), tracer_clone);
    case call_condition::trace_own_process:  // ptrace's pid
      return allow_if_equal(arg_low(1), pid_);
  }
}

// prlimit64 of pid 0, the process itself, with no new limit (getrlimit)
// or a new one of RLIMIT_CPU only (setrlimit); the pointer is 64 bits.
void filter_program::allow_own_limits() {
  load(arg_low(0));
  jump(BPF_JEQ, 0, 0, 6);
  load(arg_low(1));
  jump(BPF_JEQ, RLIMIT_CPU, 5, 0);
  load(arg_low(2));
  jump(BPF_JEQ, 0, 0, 2);
  load(arg_high(2));
  jump(BPF_JEQ, 0, 1, 0);
  ret(refuse);
  ret(allow);
}

// A node tests whether the number is below the middle row's and goes on to
// the lower half, right behind it, or to the upper half behind that. A leaf
// tries its rows in turn, jumps to its one return that allows for a row
// without a condition, and refuses a number that none of its rows has.
void filter_program::search(std::size_t first, std::size_t last) {
  if (last - first > leaf_rows) {
    std::size_t middle = first + (last - first) / 2;
    auto number = static_cast<std::uint32_t>(sorted_calls[middle].number);
    jump(BPF_JGE, number, search_size(first, middle), 0);
    search(first, middle);
    search(middle, last);
    return;
  }
  std::size_t allowing = size_ + search_size(first, last) - 1;
  for (std::size_t i = first; i < last; ++i) {
    const allowed_call& call = sorted_calls[i];
    auto number = static_cast<std::uint32_t>(call.number);
    if (call.condition == call_condition::any) {
      jump(BPF_JEQ, number, allowing - size_ - 1, 0);
    } else {
      jump(BPF_JEQ, number, 0, condition_size(call.condition));
      condition(call.condition);
    }
  }
  ret(refuse);
  ret(allow);
}

sock_fprog filter_program::build(std::uint32_t pid) {
  pid_ = pid;
  size_ = 0;
  load(offsetof(seccomp_data, arch));
  jump(BPF_JEQ, filter_arch, 1, 0);
  ret(refuse);
  // The kernel tries the filter on every call number as it installs it,
  // to cache the calls it always allows; a load of an argument first ends
  // every such try at once. The cache saves less in a process of thirty
  // calls than it takes to build (about 17 us of the request's 800 on the
  // machine of docs/performance.md).
  load(arg_low(0));
  // Calls of another ABI on the same architecture (x32 on x86-64) carry
  // numbers of their own, which no row names: they are refused too.
  load(offsetof(seccomp_data, nr));
  search(0, sorted_calls.size());
  KAVREL_INVARIANT(size_ == room);
  return {static_cast<unsigned short>(size_), code_.data()};
}

}  // namespace

std::span<const allowed_call> allowed_calls() {
  return request_calls;
}

bool syscall_filter_built() {
  return filter_arch != 0;
}

bool install_syscall_filter() {
  if (!syscall_filter_built()) return false;
  // Off the stack, like the stream buffers.
  static filter_program program;
  sock_fprog fprog = program.build(static_cast<std::uint32_t>(getpid()));
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return sys.set_seccomp_filter(&fprog) == 0;
}

}  // namespace kavrel
