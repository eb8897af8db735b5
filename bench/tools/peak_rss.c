/* Runs a program the way a web server runs a CGI program and prints its
 * peak memory.
 *
 *   peak_rss [-t SECONDS] [NAME=VALUE ...] [<FILE] PROGRAM [ARG ...]
 *
 * The program gets exactly the NAME=VALUE environment given, standard input
 * from FILE (default /dev/null) and standard output on /dev/null. With -t it
 * is killed after SECONDS, for a run that would not end by itself.
 *
 * One line on standard output:  maxrss_kib status
 * where status is the exit status, or "killed" when -t ended the run.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int seconds = 0;
  int i = 1;
  if (i + 1 < argc && strcmp(argv[i], "-t") == 0) {
    seconds = atoi(argv[i + 1]);
    i += 2;
  }
  int env_start = i;
  while (i < argc && strchr(argv[i], '=') != NULL && argv[i][0] != '<') ++i;
  int env_count = i - env_start;
  const char* input = "/dev/null";
  if (i < argc && argv[i][0] == '<') input = argv[i++] + 1;
  if (i >= argc) {
    fprintf(stderr, "usage: peak_rss [-t SECONDS] [NAME=VALUE ...] [<FILE] PROGRAM [ARG ...]\n");
    return 2;
  }
  char** envp = calloc((size_t)env_count + 1, sizeof *envp);
  for (int e = 0; e < env_count; ++e) envp[e] = argv[env_start + e];
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  if (pid == 0) {
    int in = open(input, O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    execve(argv[i], argv + i, envp);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  int killed = 0;
  if (seconds > 0) {
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    for (;;) {
      pid_t done = wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) break;
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec)) {
        kill(pid, SIGKILL);
        killed = 1;
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        break;
      }
      usleep(10000);
    }
  } else {
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  if (killed) {
    printf("%ld killed\n", usage.ru_maxrss);
  } else {
    printf("%ld %d\n", usage.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return 0;
}
