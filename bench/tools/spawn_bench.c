/* Starts programs the way a web server starts a CGI program and times them.
 *
 *   spawn_bench [-n RUNS] [-w WARMUP] [-H] JOB [::: JOB ...]
 *   JOB:  [NAME=VALUE ...] [<FILE] PROGRAM [ARG ...]
 *
 * Each JOB runs with exactly the NAME=VALUE environment given, standard
 * input from FILE (default /dev/null) and standard output on a pipe that
 * this program drains. The JOBs are run interleaved, in alternating order
 * (A B, B A, ...), so that a slow stretch of the machine falls on all of
 * them alike. The wall time of a run is from just before the spawn to the
 * reaping of the child, with its output drained.
 *
 * One line per JOB on standard output:
 *   median_us P10_us P90_us maxrss_kib bytes hash status minflt cpu_us
 * maxrss_kib is the median peak RSS (ru_maxrss), minflt the median count of
 * minor page faults and cpu_us the median user and system time of the
 * child; bytes and hash (FNV-1a of
 * the output, with -H) are those of the first timed run; status is the exit
 * status, and "varies" when runs disagreed on status or output size.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { max_specs = 8, drain_room = 64 * 1024 };

struct job {
  char** argv;
  char** envp;
  const char* input;
  double* times_us;
  long* rss_kib;
  long* faults;
  double* cpu_us;
  long long bytes;
  uint64_t hash;
  int status;
  int varies;
};

static char drain_buffer[drain_room];

static void die(const char* what) {
  fprintf(stderr, "spawn_bench: %s: %s\n", what, strerror(errno));
  exit(2);
}

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* Splits argv[from..to) into environment, input and command. */
static void parse_spec(struct job* s, char** args, int count) {
  int i = 0;
  s->envp = calloc((size_t)count + 1, sizeof *s->envp);
  int envc = 0;
  s->input = "/dev/null";
  for (; i < count; ++i) {
    if (args[i][0] == '<') {
      s->input = args[i] + 1;
    } else if (strchr(args[i], '=') != NULL && args[i][0] != '/' && args[i][0] != '.') {
      s->envp[envc++] = args[i];
    } else {
      break;
    }
  }
  if (i == count) {
    fprintf(stderr, "spawn_bench: a job without a program\n");
    exit(2);
  }
  s->argv = calloc((size_t)(count - i) + 1, sizeof *s->argv);
  for (int j = 0; i < count; ++i, ++j) s->argv[j] = args[i];
}

struct sample {
  double time_us;
  double cpu_us;
  long rss_kib;
  long faults;
};

static double timeval_us(struct timeval t) {
  return (double)t.tv_sec * 1e6 + (double)t.tv_usec;
}

static void run_once(struct job* s, int hashing, struct sample* sample) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, s->input, O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  double start = now_us();
  pid_t pid;
  int rc = posix_spawn(&pid, s->argv[0], &actions, NULL, s->argv, s->envp);
  if (rc != 0) {
    errno = rc;
    die(s->argv[0]);
  }
  close(out[1]);
  long long bytes = 0;
  uint64_t hash = 14695981039346656037ull;
  for (;;) {
    ssize_t n = read(out[0], drain_buffer, sizeof drain_buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    if (hashing) {
      for (ssize_t k = 0; k < n; ++k) {
        hash = (hash ^ (unsigned char)drain_buffer[k]) * 1099511628211ull;
      }
    }
  }
  int status;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  sample->time_us = now_us() - start;
  sample->rss_kib = usage.ru_maxrss;
  sample->faults = usage.ru_minflt;
  sample->cpu_us = timeval_us(usage.ru_utime) + timeval_us(usage.ru_stime);
  close(out[0]);
  posix_spawn_file_actions_destroy(&actions);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (s->status < 0) {
    s->status = code;
    s->bytes = bytes;
    s->hash = hash;
  } else if (s->status != code || s->bytes != bytes || (hashing && s->hash != hash)) {
    s->varies = 1;
  }
}

static int compare_doubles(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static int compare_longs(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}

static double at_fraction(const double* sorted, int n, double f) {
  double pos = f * (n - 1);
  int low = (int)pos;
  int high = low + 1 < n ? low + 1 : low;
  return sorted[low] + (sorted[high] - sorted[low]) * (pos - low);
}

int main(int argc, char** argv) {
  int runs = 200, warmup = 10, hashing = 0;
  int opt;
  while ((opt = getopt(argc, argv, "+n:w:H")) != -1) {
    switch (opt) {
      case 'n':
        runs = atoi(optarg);
        break;
      case 'w':
        warmup = atoi(optarg);
        break;
      case 'H':
        hashing = 1;
        break;
      default:
        fprintf(stderr, "usage: spawn_bench [-n RUNS] [-w WARMUP] [-H] JOB [::: JOB ...]\n");
        return 2;
    }
  }
  if (runs < 1) runs = 1;
  struct job jobs[max_specs];
  int count = 0;
  for (int from = optind; from < argc;) {
    int to = from;
    while (to < argc && strcmp(argv[to], ":::") != 0) ++to;
    if (count == max_specs) {
      fprintf(stderr, "spawn_bench: at most %d jobs\n", max_specs);
      return 2;
    }
    struct job* s = &jobs[count++];
    memset(s, 0, sizeof *s);
    s->status = -1;
    parse_spec(s, argv + from, to - from);
    s->times_us = calloc((size_t)runs, sizeof *s->times_us);
    s->rss_kib = calloc((size_t)runs, sizeof *s->rss_kib);
    s->faults = calloc((size_t)runs, sizeof *s->faults);
    s->cpu_us = calloc((size_t)runs, sizeof *s->cpu_us);
    from = to + 1;
  }
  if (count == 0) {
    fprintf(stderr, "spawn_bench: no job\n");
    return 2;
  }
  for (int round = 0; round < warmup + runs; ++round) {
    for (int k = 0; k < count; ++k) {
      struct job* s = &jobs[round % 2 ? count - 1 - k : k];
      struct sample sample;
      if (round < warmup) {
        int status = s->status;
        run_once(s, 0, &sample);
        s->status = status;
        continue;
      }
      run_once(s, hashing, &sample);
      int at = round - warmup;
      s->times_us[at] = sample.time_us;
      s->cpu_us[at] = sample.cpu_us;
      s->rss_kib[at] = sample.rss_kib;
      s->faults[at] = sample.faults;
    }
  }
  for (int k = 0; k < count; ++k) {
    struct job* s = &jobs[k];
    qsort(s->times_us, (size_t)runs, sizeof *s->times_us, compare_doubles);
    qsort(s->rss_kib, (size_t)runs, sizeof *s->rss_kib, compare_longs);
    qsort(s->faults, (size_t)runs, sizeof *s->faults, compare_longs);
    qsort(s->cpu_us, (size_t)runs, sizeof *s->cpu_us, compare_doubles);
    char status[16];
    if (s->varies) {
      snprintf(status, sizeof status, "varies");
    } else {
      snprintf(status, sizeof status, "%d", s->status);
    }
    printf("%.1f %.1f %.1f %ld %lld %016llx %s %ld %.1f\n", at_fraction(s->times_us, runs, 0.5),
           at_fraction(s->times_us, runs, 0.1), at_fraction(s->times_us, runs, 0.9),
           s->rss_kib[runs / 2], s->bytes, (unsigned long long)s->hash, status, s->faults[runs / 2],
           at_fraction(s->cpu_us, runs, 0.5));
  }
  return 0;
}
