#include "forked_run.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fuzz_support.hpp"

// The inline 8-bit coverage counters of the program under libFuzzer; absent
// (null) in a build without coverage instrumentation.
extern "C" {
extern std::uint8_t __start___sancov_cntrs[] __attribute__((weak));
extern std::uint8_t __stop___sancov_cntrs[] __attribute__((weak));
// The 64-bit counters of a coverage build (-fprofile-instr-generate), which
// the normal exit writes to a file; absent (null) in other builds.
extern char __start___llvm_prf_cnts[] __attribute__((weak));
extern char __stop___llvm_prf_cnts[] __attribute__((weak));
// What a sanitizer calls before it ends the process after a report.
void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
}

namespace kavrel_fuzz {

namespace {

constexpr std::size_t message_room = 1 << 20;

// Memory that the fuzzer, the server and the children share: the message
// for the next child, how the last one ended, and behind it a copy of the
// last child's counters of each kind.
struct shared_state {
  std::size_t message_size;
  char message[message_room];
  int exited;
  int status;
  char how[200];
};

std::size_t counter_count() {
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs == nullptr) return 0;
  return static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

std::size_t count_bytes() {
  if (__start___llvm_prf_cnts == nullptr || __stop___llvm_prf_cnts == nullptr) return 0;
  return static_cast<std::size_t>(__stop___llvm_prf_cnts - __start___llvm_prf_cnts);
}

shared_state* state = nullptr;

std::uint8_t* counters_copy() {
  return reinterpret_cast<std::uint8_t*>(state + 1);
}

char* counts_copy() {
  return reinterpret_cast<char*>(counters_copy() + counter_count());
}

// Adds what a child reached to this process's counts, which its normal
// exit writes: the child, confined, could not open a file for them. Each
// count becomes the larger of the two, as the child's began as a copy.
void take_counts_of_child() {
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= count_bytes();
       at += sizeof(std::uint64_t)) {
    std::uint64_t mine = 0;
    std::uint64_t child = 0;
    std::memcpy(&mine, __start___llvm_prf_cnts + at, sizeof mine);
    std::memcpy(&child, counts_copy() + at, sizeof child);
    mine = std::max(mine, child);
    std::memcpy(__start___llvm_prf_cnts + at, &mine, sizeof mine);
  }
}

// Registered in the child, so it runs before every exit handler of the
// fuzzer's; ends the child at once.
void end_child(int status, void*) {
  state->exited = 1;
  state->status = status & 0xFF;
  if (counter_count() > 0) std::memcpy(counters_copy(), __start___sancov_cntrs, counter_count());
  if (count_bytes() > 0) std::memcpy(counts_copy(), __start___llvm_prf_cnts, count_bytes());
  _exit(status);
}

void describe(int wait_status) {
  const char* what = WIFSIGNALED(wait_status) ? "was killed by signal"
                                              : "ended without exit() (a sanitizer report or a "
                                                "return), status";
  int number = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
  std::snprintf(state->how, sizeof state->how, "%s %d", what, number);
}

bool transfer(int fd, bool reading) {
  char byte = 1;
  for (;;) {
    ssize_t n = reading ? read(fd, &byte, 1) : write(fd, &byte, 1);
    if (n == 1) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// The server: one child for each byte that comes, one byte back when it
// has ended. It ends with the fuzzer.
[[noreturn]] void serve(void (*run)(std::string_view), int requests, int replies) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  while (transfer(requests, true)) {
    // Each child starts from no coverage of its own.
    if (counter_count() > 0) std::memset(__start___sancov_cntrs, 0, counter_count());
    state->exited = 0;
    pid_t pid = fork();
    if (pid == 0) {
      on_exit(end_child, nullptr);
      // A fault of the child is the fuzzer's to tell, with the input it is
      // running: libFuzzer's handlers in the child know only the input the
      // server was forked with.
      if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
      std::signal(SIGABRT, SIG_DFL);
      std::signal(SIGILL, SIG_DFL);
      run({state->message, state->message_size});
      _exit(125);
    }
    int wait_status = 0;
    if (pid < 0) {
      std::snprintf(state->how, sizeof state->how, "could not be forked");
    } else {
      while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
      }
      if (state->exited == 0) describe(wait_status);
    }
    if (!transfer(replies, false)) break;
  }
  _exit(0);
}

struct server {
  int requests;
  int replies;
};

server start_server(void (*run)(std::string_view)) {
  void* memory = mmap(nullptr, sizeof(shared_state) + counter_count() + count_bytes(),
                      PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  require(memory != MAP_FAILED, "memory shared with the children can be had");
  state = static_cast<shared_state*>(memory);
  int to_server[2];
  int from_server[2];
  require(pipe(to_server) == 0 && pipe(from_server) == 0, "pipes to the server can be made");
  pid_t pid = fork();
  require(pid >= 0, "the server can be forked");
  if (pid == 0) {
    close(to_server[1]);
    close(from_server[0]);
    serve(run, to_server[0], from_server[1]);
  }
  close(to_server[0]);
  close(from_server[1]);
  return {to_server[1], from_server[0]};
}

const server& child_server(void (*run)(std::string_view)) {
  static const server s = start_server(run);
  return s;
}

}  // namespace

void start_child_server(void (*run)(std::string_view)) {
  child_server(run);
}

child_end run_in_child(void (*run)(std::string_view), std::string_view message) {
  const server& s = child_server(run);
  require(message.size() <= message_room, "a message fits its room");
  std::memcpy(state->message, message.data(), message.size());
  state->message_size = message.size();
  require(transfer(s.requests, false) && transfer(s.replies, true), "the server runs the child");
  if (state->exited == 0) return {false, 0, state->how};
  std::uint8_t* mine = __start___sancov_cntrs;
  const std::uint8_t* child = counters_copy();
  for (std::size_t i = 0; i < counter_count(); ++i) mine[i] = std::max(mine[i], child[i]);
  take_counts_of_child();
  return {true, state->status, {}};
}

}  // namespace kavrel_fuzz
