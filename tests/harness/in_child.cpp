/*
 * Forks a child whose standard output is a memory file, runs the body there, and reads the file
 * back after waiting for the child.
 */
#include "harness/in_child.hpp"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process.hpp"
#include "harness/files.hpp"

namespace kavrel_test {

child_result run_in_child(const std::function<void()>& body) {
  int capture = memfd_create("out", 0);
  check(capture >= 0, "memfd_create");
  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    dup2(capture, 1);
    body();
    kavrel::end_process(0);
  }
  int status = 0;
  check(waitpid(pid, &status, 0) == pid, "waitpid");
  child_result result{"", WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  off_t size = lseek(capture, 0, SEEK_END);
  result.out.resize(static_cast<std::size_t>(size));
  // Parent and child share one file offset, so the read names offset 0 itself.
  check(pread(capture, result.out.data(), result.out.size(), 0) == size, "pread");
  close(capture);
  return result;
}

}  // namespace kavrel_test
