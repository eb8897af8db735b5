// The system-call filter as the kernel runs it: the program built from the
// request's table is run by a small interpreter of classic BPF over every
// call number, the argument cases of each call with conditions, other
// architectures and ABIs, against this file's own table of verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include "base/syscall_filter.hpp"
#include "base/syscall_filter_builder.hpp"
#include "driver/confinement_policy.hpp"

namespace kavrel_test {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
constexpr std::uint32_t foreign_arch = AUDIT_ARCH_I386;  // int 0x80
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
constexpr std::uint32_t foreign_arch = AUDIT_ARCH_ARM;
#endif

#ifdef KAVREL_SANITIZER_CALLS
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif

constexpr std::uint32_t pid = 4242;  // the process the program is built for
constexpr std::uint64_t all_ones = ~std::uint64_t{0};
constexpr auto cwd = static_cast<std::uint64_t>(AT_FDCWD);

using arguments = std::array<std::uint64_t, 6>;

// Runs `program` on one call as the kernel would: the action it returns,
// or nothing where the program is not one the kernel would take (an
// instruction it does not know here, a load outside the call's data, a
// jump past the end).
std::optional<std::uint32_t> run(const kavrel::filter_image& program, const seccomp_data& call) {
  std::uint32_t a = 0;
  for (std::size_t pc = 0; pc < program.size; ++pc) {
    const sock_filter& f = program.code[pc];
    std::size_t skip = 0;
    switch (f.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (f.k % 4 != 0 || f.k + 4 > sizeof call) return std::nullopt;
        std::memcpy(&a, reinterpret_cast<const char*>(&call) + f.k, 4);
        break;
      case BPF_RET | BPF_K:
        return f.k;
      case BPF_JMP | BPF_JA:
        skip = f.k;
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        skip = a == f.k ? f.jt : f.jf;
        break;
      case BPF_JMP | BPF_JGT | BPF_K:
        skip = a > f.k ? f.jt : f.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        skip = a >= f.k ? f.jt : f.jf;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        skip = (a & f.k) != 0 ? f.jt : f.jf;
        break;
      default:
        return std::nullopt;
    }
    pc += skip;
  }
  return std::nullopt;
}

// The program that the request process installs, made for `pid`.
kavrel::filter_image request_program() {
  return kavrel::for_process(kavrel::request_filter(), pid);
}

// What the kernel does with a call: lets it through, ends the process,
// or makes the call fail with EACCES and lets the process go on.
enum class verdict { allowed, ended, fails, not_a_program };

verdict verdict_of_action(std::optional<std::uint32_t> action) {
  if (!action) return verdict::not_a_program;
  if (*action == SECCOMP_RET_ALLOW) return verdict::allowed;
  if (*action == (SECCOMP_RET_ERRNO | EACCES)) return verdict::fails;
  return *action == SECCOMP_RET_KILL_PROCESS ? verdict::ended : verdict::not_a_program;
}

verdict verdict_of(long number, const arguments& args, std::uint32_t arch = native_arch) {
  seccomp_data call{};
  call.nr = static_cast<int>(number);
  call.arch = arch;
  std::copy(args.begin(), args.end(), std::begin(call.args));
  return verdict_of_action(run(request_program(), call));
}

using enum verdict;

std::string name_of(verdict v) {
  return v == allowed ? "allowed"
         : v == ended ? "ended"
         : v == fails ? "fails with EACCES"
                      : "not a program";
}

// The calls a request run may make with any arguments.
std::vector<long> calls_of_every_use() {
  std::vector<long> calls = {
      SYS_read,
      SYS_write,
      SYS_close,
      SYS_brk,
      SYS_munmap,
      SYS_mremap,
      SYS_lseek,
      SYS_landlock_create_ruleset,
      SYS_landlock_add_rule,
      SYS_landlock_restrict_self,
      SYS_clock_gettime,
      SYS_rt_sigaction,
      SYS_rt_sigreturn,
      SYS_restart_syscall,
      SYS_exit_group,
      SYS_exit,
      SYS_rt_sigprocmask,
      SYS_getpid,
      SYS_gettid,
      SYS_writev,
#ifdef SYS_newfstatat
      SYS_newfstatat,
#endif
#ifdef SYS_time
      SYS_time,
#endif
#ifdef SYS_poll
      SYS_poll,
#else
      SYS_ppoll,
#endif
  };
  if (sanitizer_build) {
    calls.insert(calls.end(), {SYS_prctl, SYS_sigaltstack, SYS_madvise, SYS_wait4, SYS_dup,
                               SYS_sched_yield, SYS_futex, SYS_getppid, SYS_getdents64});
#ifdef SYS_getdents
    calls.push_back(SYS_getdents);
#endif
  }
  return calls;
}

// The calls that fail with any arguments, the process going on.
const long calls_that_fail[] = {SYS_ftruncate};

struct call_case {
  const char* name;
  long number;
  arguments args;
  verdict expected;
};

constexpr std::uint64_t read_only = O_RDONLY | O_CLOEXEC;
constexpr std::uint64_t log_append = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
constexpr std::uint64_t as_path = O_PATH | O_CLOEXEC;
constexpr std::uint64_t limit = 0x7ffd12345678;  // a pointer to a limit
#ifdef KAVREL_SANITIZER_CALLS
constexpr std::uint64_t tracer_clone = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_UNTRACED;
#endif

// The calls allowed with some arguments only, each with the arguments it is
// made with and those that it must not be given.
const call_case conditional_cases[] = {
    {"openat for reading", SYS_openat, {cwd, 1, read_only}, allowed},
    {"openat of the log", SYS_openat, {cwd, 1, log_append, 0644}, allowed},
    {"openat of the log, its own mode", SYS_openat, {cwd, 1, log_append, 0666}, allowed},
    {"openat of the log, mode 0600", SYS_openat, {cwd, 1, log_append, 0600}, allowed},
    {"openat of the log, mode in the low half",
     SYS_openat,
     {cwd, 1, log_append, 1ULL << 32},
     allowed},
    {"openat of the log, set-user-ID", SYS_openat, {cwd, 1, log_append, 04755}, ended},
    {"openat of the log, set-user-ID only", SYS_openat, {cwd, 1, log_append, 04000}, ended},
    {"openat of the log, set-group-ID", SYS_openat, {cwd, 1, log_append, 02666}, ended},
    {"openat of the log, sticky", SYS_openat, {cwd, 1, log_append, 01666}, ended},
    {"openat of the log, executable", SYS_openat, {cwd, 1, log_append, 0755}, ended},
    {"openat of the log, executable by others", SYS_openat, {cwd, 1, log_append, 0667}, ended},
    {"openat of the log, a bit above the mode", SYS_openat, {cwd, 1, log_append, 010666}, ended},
    {"openat as a path", SYS_openat, {cwd, 1, as_path}, allowed},
    {"openat, flags in the low half", SYS_openat, {cwd, 1, (1ULL << 32) | read_only}, allowed},
    {"openat without O_CLOEXEC", SYS_openat, {cwd, 1, O_RDONLY}, ended},
    {"openat writing in place", SYS_openat, {cwd, 1, O_WRONLY | O_CLOEXEC}, ended},
    {"openat reading and writing", SYS_openat, {cwd, 1, O_RDWR | O_CLOEXEC}, ended},
    {"openat truncating", SYS_openat, {cwd, 1, O_WRONLY | O_CREAT | O_TRUNC, 0644}, ended},
    {"openat of the log, truncating", SYS_openat, {cwd, 1, log_append | O_TRUNC, 0644}, ended},
    {"openat of a directory", SYS_openat, {cwd, 1, read_only | O_DIRECTORY}, ended},
    {"openat of a new file only", SYS_openat, {cwd, 1, log_append | O_EXCL, 0644}, ended},
    {"openat of a nameless file", SYS_openat, {cwd, 1, O_TMPFILE | O_WRONLY, 0600}, ended},
    {"mmap of data", SYS_mmap, {0, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, all_ones}, allowed},
    {"mmap of a guard page", SYS_mmap, {0, 4096, PROT_NONE, MAP_PRIVATE, all_ones}, allowed},
    {"mmap executable", SYS_mmap, {0, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE}, ended},
    {"mmap writable and executable", SYS_mmap, {0, 4096, PROT_WRITE | PROT_EXEC}, ended},
    {"tgkill of itself", SYS_tgkill, {pid, pid, SIGABRT}, allowed},
    {"tgkill of another of its threads", SYS_tgkill, {pid, pid + 1, SIGABRT}, allowed},
    {"tgkill of another process", SYS_tgkill, {pid + 1, pid + 1, SIGKILL}, ended},
    {"tgkill of init", SYS_tgkill, {1, 1, SIGKILL}, ended},
    {"tgkill of thread group 0", SYS_tgkill, {0, pid, SIGKILL}, ended},
    {"tgkill of every process", SYS_tgkill, {all_ones, pid, SIGKILL}, ended},
    {"prlimit64 setting its CPU time", SYS_prlimit64, {0, RLIMIT_CPU, limit}, allowed},
    {"prlimit64 reading its file size", SYS_prlimit64, {0, RLIMIT_FSIZE, 0, limit}, allowed},
    {"prlimit64 reading any limit", SYS_prlimit64, {0, RLIMIT_NOFILE, 0, limit}, allowed},
    {"prlimit64 setting its file size", SYS_prlimit64, {0, RLIMIT_FSIZE, limit, limit}, ended},
    {"prlimit64 setting, high half", SYS_prlimit64, {0, RLIMIT_NOFILE, 1ULL << 32}, ended},
    {"prlimit64 setting, low half", SYS_prlimit64, {0, RLIMIT_NOFILE, 16}, ended},
    {"prlimit64 of another process", SYS_prlimit64, {1, RLIMIT_CPU, limit}, ended},
    {"prlimit64 reading another process", SYS_prlimit64, {1, RLIMIT_FSIZE, 0, limit}, ended},
    {"prlimit64 of itself by its id", SYS_prlimit64, {pid, RLIMIT_CPU, limit}, ended},
    {"prctl PR_SET_NO_NEW_PRIVS", SYS_prctl, {PR_SET_NO_NEW_PRIVS, 1}, allowed},
    {"fallocate reserving room", SYS_fallocate, {3, FALLOC_FL_KEEP_SIZE, 4090, 62}, allowed},
    {"fallocate growing the file", SYS_fallocate, {3, 0, 4090, 62}, ended},
    {"fallocate punching a hole",
     SYS_fallocate,
     {3, FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE, 0, 4096},
     ended},
    {"fallocate zeroing a range", SYS_fallocate, {3, FALLOC_FL_ZERO_RANGE, 0, 4096}, ended},
    {"fallocate collapsing a range", SYS_fallocate, {3, FALLOC_FL_COLLAPSE_RANGE, 0, 4096}, ended},
#ifdef KAVREL_SANITIZER_CALLS
    {"mprotect of data", SYS_mprotect, {0, 4096, PROT_READ}, allowed},
    {"mprotect executable", SYS_mprotect, {0, 4096, PROT_READ | PROT_EXEC}, ended},
    {"clone of the tracer", SYS_clone, {tracer_clone}, allowed},
    {"clone of a process", SYS_clone, {SIGCHLD}, ended},
    {"clone of a thread", SYS_clone, {CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_THREAD}, ended},
    {"open of /proc/self/maps", SYS_open, {1, O_RDONLY}, allowed},
    {"open of /proc/PID/task", SYS_open, {1, O_RDONLY | O_DIRECTORY}, allowed},
    {"open for writing", SYS_open, {1, O_WRONLY | O_CREAT, 0644}, ended},
    {"ptrace of itself", SYS_ptrace, {PTRACE_ATTACH, pid}, allowed},
    {"ptrace of another process", SYS_ptrace, {PTRACE_ATTACH, pid + 1}, ended},
#else
    {"prctl of anything else", SYS_prctl, {PR_SET_DUMPABLE, 1}, ended},
    {"prctl PR_SET_SECCOMP", SYS_prctl, {PR_SET_SECCOMP, SECCOMP_MODE_STRICT}, ended},
#endif
};

// Every way of cutting a file back: by its path, by a descriptor, or by
// an open that truncates. The last fails rather than ending the process,
// for the program's own take-back of a short append makes it.
const call_case cut_back_cases[] = {
    {"truncate by path", SYS_truncate, {1, 0}, ended},
    {"ftruncate of the log", SYS_ftruncate, {3, 0}, fails},
    {"creat", SYS_creat, {1, 0644}, ended},
    {"open truncating", SYS_open, {1, O_WRONLY | O_TRUNC | O_CLOEXEC}, ended},
    {"open for reading, truncating", SYS_open, {1, O_RDONLY | O_TRUNC}, ended},
    {"openat for reading, truncating", SYS_openat, {cwd, 1, read_only | O_TRUNC}, ended},
    {"openat2", SYS_openat2, {cwd, 1, 2, 24}, ended},
};

TEST(SyscallFilter, NoFileIsCutBack) {
  for (const call_case& c : cut_back_cases) {
    EXPECT_EQ(name_of(verdict_of(c.number, c.args)), name_of(c.expected)) << c.name;
  }
}

TEST(SyscallFilter, CallsWithConditionsAnswerByTheirArguments) {
  for (const call_case& c : conditional_cases) {
    EXPECT_EQ(name_of(verdict_of(c.number, c.args)), name_of(c.expected)) << c.name;
  }
}

// Argument sets that make each kind of call: a call of every use, and those
// of the conditional cases that are allowed, tried on every other number.
std::vector<arguments> argument_sets() {
  std::vector<arguments> sets = {arguments{}, {all_ones, all_ones, all_ones, all_ones, all_ones}};
  for (const call_case& c : conditional_cases) {
    if (c.expected == allowed) sets.push_back(c.args);
  }
  return sets;
}

bool has_conditions(long number) {
  return std::any_of(std::begin(conditional_cases), std::end(conditional_cases),
                     [&](const call_case& c) { return c.number == number; });
}

TEST(SyscallFilter, EveryCallNumberHasItsVerdict) {
  std::vector<long> every_use = calls_of_every_use();
  std::vector<arguments> sets = argument_sets();
  for (long number = 0; number < 1024; ++number) {
    bool free = std::find(every_use.begin(), every_use.end(), number) != every_use.end();
    bool failing = std::find(std::begin(calls_that_fail), std::end(calls_that_fail), number) !=
                   std::end(calls_that_fail);
    if (has_conditions(number) && !free) continue;
    verdict expected = free ? allowed : failing ? fails : ended;
    for (const arguments& args : sets) {
      ASSERT_EQ(name_of(verdict_of(number, args)), name_of(expected)) << "call " << number;
    }
  }
}

// Numbers far from those of the table, each boundary of a 32-bit number.
TEST(SyscallFilter, NumbersBeyondTheArchitecturesEnd) {
  for (long number : {1024L, 0x3fffffffL, 0x7fffffffL, 0x80000000L, 0xfffffffeL, 0xffffffffL}) {
    EXPECT_EQ(name_of(verdict_of(number, {})), "ended") << number;
  }
}

// On x86-64, a call of the x32 ABI has the same architecture and its own
// numbers, the call's number with bit 30 set; every such call ends the
// process, those that would be allowed under their own number too.
TEST(SyscallFilter, OtherAbisAndArchitecturesAreRefused) {
  std::vector<long> calls = calls_of_every_use();
  calls.insert(calls.end(), {SYS_openat, SYS_mmap, SYS_tgkill, SYS_prlimit64, SYS_prctl,
                             SYS_fallocate, SYS_ftruncate});
  std::vector<arguments> sets = argument_sets();
  for (long number : calls) {
    for (const arguments& args : sets) {
      EXPECT_EQ(name_of(verdict_of(number | 0x40000000L, args)), "ended") << number;
      EXPECT_EQ(name_of(verdict_of(number, args, foreign_arch)), "ended") << number;
      EXPECT_EQ(name_of(verdict_of(number, args, 0)), "ended") << number;
    }
  }
}

// The program as the kernel takes it: within its limit of instructions,
// every path ending in a return. Its length is reported, not held to a
// number: a row added is a few instructions more.
TEST(SyscallFilter, ProgramFitsTheKernelsLimits) {
  kavrel::filter_image program = request_program();
  EXPECT_GT(program.size, 0U);
  EXPECT_LE(program.size, BPF_MAXINSNS);
  for (std::size_t pc = 0; pc < program.size; ++pc) {
    const sock_filter& f = program.code[pc];
    if (BPF_CLASS(f.code) != BPF_JMP) continue;
    EXPECT_LT(pc + 1 + std::max(f.jt, f.jf), program.size) << "jump at " << pc;
  }
  EXPECT_EQ(BPF_CLASS(program.code[program.size - 1].code), BPF_RET);
  ::testing::Test::RecordProperty("instructions", static_cast<int>(program.size));
}

// The image compiled into the program is the one its table gives when built
// while the program runs.
TEST(SyscallFilter, CompiledImageIsTheTables) {
  kavrel::filter_image built = kavrel::build_filter_image(kavrel::request_calls());
  const kavrel::filter_image& compiled = kavrel::request_filter();
  ASSERT_EQ(built.size, compiled.size);
  for (std::size_t pc = 0; pc < built.size; ++pc) {
    const sock_filter& a = built.code[pc];
    const sock_filter& b = compiled.code[pc];
    EXPECT_TRUE(a.code == b.code && a.jt == b.jt && a.jf == b.jf && a.k == b.k) << pc;
  }
}

// The builder on tables of its own: rows of one call are alternatives,
// checks of one row all hold, and calls with the same rows share them.
const kavrel::allowed_call small_table[] = {
    {7, {kavrel::low_word_is(0, 1), kavrel::low_word_is(1, 2)}, "both"},
    {7, {kavrel::low_word_is(0, 1), kavrel::high_word_is(2, 3)}, "or the first and the third"},
    {7, {kavrel::low_word_is(3, 9)}, "or the fourth alone"},
    {8, {kavrel::low_word_without(0, 4)}, "no bit 4"},
    {9, {kavrel::low_word_without(0, 4)}, "the same as 8"},
    {10, {kavrel::low_word_is_own_process(1)}, "its own"},
    {0, {}, "a run from 0"},
    {1, {}, "the same"},
    {20, {}, "a run"},
    {21, {}, "the same"},
    {22, {}, "the same"},
    {30, {}, "fails", EACCES},
    {31, {}, "fails too, with its own return", EACCES},
};

struct small_case {
  const char* name;
  long number;
  arguments args;
  verdict expected;
};

const small_case small_cases[] = {
    {"first row", 7, {1, 2, 0, 0, 0, 0}, allowed},
    {"first row, second check fails", 7, {1, 3, 0, 0, 0, 0}, ended},
    {"second row", 7, {1, 3, 3ULL << 32, 0, 0, 0}, allowed},
    {"second row, the low half", 7, {1, 3, 3, 0, 0, 0}, ended},
    {"third row", 7, {0, 0, 0, 9, 0, 0}, allowed},
    {"third row, the first check failed", 7, {0, 2, 3ULL << 32, 9, 0, 0}, allowed},
    {"third row, the second check failed", 7, {1, 3, 0, 9, 0, 0}, allowed},
    {"no row", 7, {2, 2, 3ULL << 32, 8, 0, 0}, ended},
    {"no bit 4", 8, {3, 0, 0, 0, 0, 0}, allowed},
    {"bit 4", 8, {4 | 1, 0, 0, 0, 0, 0}, ended},
    {"shared block, no bit 4", 9, {8, 0, 0, 0, 0, 0}, allowed},
    {"shared block, bit 4", 9, {4, 0, 0, 0, 0, 0}, ended},
    {"its own process", 10, {0, 77, 0, 0, 0, 0}, allowed},
    {"another process", 10, {77, 78, 0, 0, 0, 0}, ended},
    {"0", 0, {}, allowed},
    {"1", 1, {}, allowed},
    {"2", 2, {}, ended},
    {"19", 19, {}, ended},
    {"20", 20, {}, allowed},
    {"22", 22, {}, allowed},
    {"23", 23, {}, ended},
    {"11", 11, {}, ended},
    {"30 fails", 30, {1, 2, 3, 4, 5, 6}, fails},
    {"31 fails", 31, {}, fails},
    {"32", 32, {}, ended},
};

TEST(SyscallFilter, BuilderGivesEachTablesVerdicts) {
  kavrel::filter_image program = kavrel::for_process(kavrel::build_filter_image(small_table), 77);
  for (const small_case& c : small_cases) {
    seccomp_data call{};
    call.nr = static_cast<int>(c.number);
    call.arch = native_arch;
    std::copy(c.args.begin(), c.args.end(), std::begin(call.args));
    EXPECT_EQ(name_of(verdict_of_action(run(program, call))), name_of(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace kavrel_test
