/* The floor a request program is measured against: a minimal C CGI program
 * that writes the reply header and copies one page, with plain system calls
 * and one buffer. It reads no body and looks nothing up. Its page is the
 * file named by PAGE_FILE, or the one fixed when it was built.
 *
 * With an argument it first takes on the least confinement the kernel
 * offers, to show what that costs by itself: "filter", a seccomp filter of
 * one instruction that allows every call; "ruleset", a Landlock ruleset of
 * no rules that handles writing only (the page is still read).
 *
 * With READ_FIRST set it first reads that file to its end in 16 KiB reads
 * and does nothing with it: the least that a request reading its accepted
 * homes file through can cost. */
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef BASELINE_PAGE
#define BASELINE_PAGE "ok.html"
#endif

static char buffer[65536];

static void write_out(const char* p, size_t n) {
  while (n > 0) {
    ssize_t done = write(1, p, n);
    if (done <= 0) return;
    p += done;
    n -= (size_t)done;
  }
}

static int take_filter(void) {
  struct sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog program = {1, &allow};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &program) ==
             0;
}

static int take_ruleset(void) {
  struct landlock_ruleset_attr attr = {.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE};
  long ruleset = syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  return ruleset >= 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_landlock_restrict_self, ruleset, 0) == 0 && close((int)ruleset) == 0;
}

static void read_through(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  while (read(fd, buffer, 16384) > 0) {
  }
  close(fd);
}

int main(int argc, char** argv) {
  static const char header[] = "Content-type: text/html\n\n";
  if (argc > 1 && !(strcmp(argv[1], "filter") == 0 ? take_filter() : take_ruleset())) return 2;
  const char* first = getenv("READ_FIRST");
  if (first != NULL) read_through(first);
  const char* page = getenv("PAGE_FILE");
  if (page == NULL) page = BASELINE_PAGE;
  size_t used = sizeof header - 1;
  memcpy(buffer, header, used);
  int fd = open(page, O_RDONLY);
  if (fd < 0) {
    write_out(buffer, used);
    return 1;
  }
  for (;;) {
    ssize_t n = read(fd, buffer + used, sizeof buffer - used);
    if (n <= 0) break;
    write_out(buffer, used + (size_t)n);
    used = 0;
  }
  write_out(buffer, used);
  close(fd);
  return 0;
}
