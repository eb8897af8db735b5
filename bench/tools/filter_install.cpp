// Times the install of the request program's system-call filter against
// the confined floor's filter of one instruction, each in a forked child
// that sets no new privileges and then times its seccomp call alone.
//
//   filter_install RUNS CPU
//
// Each round forks one child for each filter, in an order shuffled anew,
// all pinned to CPU. Prints the medians in microseconds, the request
// program's first: "kavrel_us floor_us". The filter is the one that
// driver/confinement_policy.cpp builds, made for the child's own id as the
// program makes it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/syscall_filter.hpp"
#include "driver/confinement_policy.hpp"

namespace {

long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

// The install's time in the child, in nanoseconds; -1 where it failed.
long install_in_child(bool request_filter) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  kavrel::filter_image image;
  if (request_filter) {
    image = kavrel::for_process(kavrel::request_filter(), static_cast<std::uint32_t>(getpid()));
  } else {
    image.code[0] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    image.size = 1;
  }
  sock_fprog program{static_cast<unsigned short>(image.size), image.code.data()};
  long start = now_ns();
  long done =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &program);
  long end = now_ns();
  return done == 0 ? end - start : -1;
}

long timed_child(bool request_filter) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    long ns = install_in_child(request_filter);
    _exit(write(pipe_fds[1], &ns, sizeof ns) == sizeof ns ? 0 : 1);
  }
  close(pipe_fds[1]);
  long ns = -1;
  if (read(pipe_fds[0], &ns, sizeof ns) != sizeof ns) ns = -1;
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  return ns;
}

double median_us(std::vector<long>& times) {
  std::sort(times.begin(), times.end());
  return static_cast<double>(times[times.size() / 2]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: filter_install RUNS CPU\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(std::atoi(argv[2]), &cpus);
  if (runs < 1 || sched_setaffinity(0, sizeof cpus, &cpus) != 0) return 2;
  std::array<std::vector<long>, 2> times;  // the request's, the floor's
  std::array<bool, 2> order = {true, false};
  std::mt19937 shuffle(static_cast<unsigned>(now_ns()));
  for (int round = 0; round < runs; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (bool request_filter : order) {
      long ns = timed_child(request_filter);
      if (ns < 0) {
        std::fprintf(stderr, "filter_install: the install failed\n");
        return 1;
      }
      times[request_filter ? 0 : 1].push_back(ns);
    }
  }
  std::printf("%.1f %.1f\n", median_us(times[0]), median_us(times[1]));
  return 0;
}
