/* Starts programs the way a web server starts a CGI program and times them.
 *
 *   spawn_bench [-n RUNS] [-w WARMUP] [-b BATCH] [-c CPU] [-s SEED] [-H]
 *               JOB [::: JOB ...]
 *   JOB:  [NAME=VALUE ...] [<FILE] PROGRAM [ARG ...]
 *
 * Each JOB runs with exactly the NAME=VALUE environment given, standard
 * input from FILE (default /dev/null) and standard output on a pipe that
 * this program drains. The JOBs are run interleaved: each round runs every
 * JOB once (BATCH times in a row, default 1), in an order shuffled anew
 * each round, so that a slow stretch of the machine falls on all of them
 * alike and no JOB always runs first or after the same other one (a fixed
 * or alternating order favours some). SEED fixes the shuffling (default:
 * from the clock). WARMUP rounds come first and are not counted. The wall
 * time of a run is from just before the spawn to the reaping of the child,
 * with its output drained.
 *
 * One line per JOB on standard output:
 *   median_us P10_us P90_us maxrss_kib bytes hash status minflt cpu_us
 *   whole_us busy_us deferred_us
 * maxrss_kib is the median peak RSS (ru_maxrss), minflt the median count of
 * minor page faults and cpu_us the median user and system time of the
 * child; bytes and hash (FNV-1a of the output, with -H) are those of the
 * first timed run; status is the exit status, and "varies" when runs
 * disagreed on status or output size.
 *
 * The last three need -c: "-" without it.
 *
 * What a run costs is more than the child's CPU time. The kernel leaves
 * part of a process's end to its workers: freeing a seccomp filter's
 * compiled program, a Landlock domain, runs later in a kworker thread of
 * the CPU the process ended on, and the reaping (wait4) runs in the
 * parent. Neither shows in the child's rusage. With -c, this program pins
 * itself, and so every child, to CPU, and counts over each batch:
 *
 *   whole_us    the CPU time of this process (CLOCK_PROCESS_CPUTIME_ID),
 *               of the children (wait4's rusage) and of CPU's own kernel
 *               threads (kworker/CPU:*, ksoftirqd/CPU, their run time in
 *               /proc/PID/schedstat), less what those threads run when no
 *               job does: all to the nanosecond, and blind to other
 *               processes that share CPU;
 *   busy_us     the time CPU was not idle (the wall time of the batch less
 *               the idle residency of CPU, from cpuidle in sysfs to the
 *               microsecond, or /proc/stat's idle and iowait to the tick),
 *               less the busy share of CPU when no job runs;
 *   deferred_us the part of whole_us run by CPU's kernel threads.
 *
 * Each batch ends with a pause of a millisecond, inside its counting, in
 * which the kernel threads finish what its last run left them. Each round
 * ends with two windows of 5 ms in which nothing is spawned, the baselines
 * taken off every batch: one asleep, for this process's own counting and
 * the CPU's busy share (other processes' work on the CPU), and one
 * spinning, which keeps the CPU as occupied as a batch does, for what the
 * kernel threads run there meanwhile for others (per microsecond, taken
 * off for a batch's length). Each figure is the median over the rounds of
 * a batch's count divided by its runs. whole_us is the figure to compare;
 * busy_us also counts whatever else the scheduler put on CPU, and is there
 * to check it by: "-" when other processes kept CPU more than half busy in
 * the idle windows.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { max_specs = 16, drain_room = 64 * 1024, max_threads = 64 };

struct job {
  char** argv;
  char** envp;
  const char* input;
  double* times_us;
  long* rss_kib;
  long* faults;
  double* cpu_us;
  double* whole_us;
  double* busy_us;
  double* deferred_us;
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
static void parse_job(struct job* s, char** args, int count) {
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

/* --- the whole cost on one CPU (-c) ------------------------------------ */

struct counters {
  double wall_us;
  double self_us;
  double idle_us;
  double threads_us[max_threads];
};

static int pinned_cpu = -1;
static int thread_fds[max_threads];
static int thread_count;
static int idle_fds[16];
static int idle_count;
static char stat_text[1 << 16];

/* Whether the kernel thread named `comm` is one of `cpu`'s own. */
static int own_kthread(const char* comm, int cpu) {
  char name[32];
  snprintf(name, sizeof name, "kworker/%d:", cpu);
  if (strncmp(comm, name, strlen(name)) == 0) return 1;
  snprintf(name, sizeof name, "ksoftirqd/%d", cpu);
  return strcmp(comm, name) == 0;
}

/* The name of process `pid` from /proc/PID/stat, into `comm`; whether it is
 * a kernel thread (a child of kthreadd, process 2). */
static int kernel_thread_name(const char* pid, char* comm, size_t room) {
  char path[300], text[256];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  char* open_paren = strchr(text, '(');
  char* close_paren = strrchr(text, ')');
  if (open_paren == NULL || close_paren == NULL || close_paren < open_paren) return 0;
  size_t length = (size_t)(close_paren - open_paren - 1);
  if (length >= room) length = room - 1;
  memcpy(comm, open_paren + 1, length);
  comm[length] = '\0';
  int parent = 0;
  return sscanf(close_paren + 1, " %*c %d", &parent) == 1 && parent == 2;
}

/* Finds the pinned CPU's kernel threads anew: workers come and go. */
static void find_kernel_threads(void) {
  for (int i = 0; i < thread_count; ++i) close(thread_fds[i]);
  thread_count = 0;
  DIR* proc = opendir("/proc");
  if (proc == NULL) die("/proc");
  struct dirent* entry;
  while ((entry = readdir(proc)) != NULL && thread_count < max_threads) {
    char comm[64];
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (!kernel_thread_name(entry->d_name, comm, sizeof comm)) continue;
    if (!own_kthread(comm, pinned_cpu)) continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/%s/schedstat", entry->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) thread_fds[thread_count++] = fd;
  }
  closedir(proc);
}

/* Opens the idle residency counters of the pinned CPU, if it has any. */
static void open_idle_counters(void) {
  for (int state = 0; idle_count < (int)(sizeof idle_fds / sizeof idle_fds[0]); ++state) {
    char path[96];
    snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cpuidle/state%d/time", pinned_cpu,
             state);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    idle_fds[idle_count++] = fd;
  }
}

/* A number read from the start of an open file, or -1. */
static double read_number(int fd) {
  char text[64];
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = '\0';
  return strtod(text, NULL);
}

/* The idle time of the pinned CPU so far, in microseconds. */
static double idle_time_us(void) {
  if (idle_count > 0) {
    double total = 0;
    for (int i = 0; i < idle_count; ++i) total += read_number(idle_fds[i]);
    return total;
  }
  /* /proc/stat: "cpuN user nice system idle iowait ...", in clock ticks. */
  int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("/proc/stat");
  ssize_t n = read(fd, stat_text, sizeof stat_text - 1);
  close(fd);
  stat_text[n > 0 ? n : 0] = '\0';
  char name[32];
  snprintf(name, sizeof name, "\ncpu%d ", pinned_cpu);
  const char* line = strstr(stat_text, name);
  double idle = 0, iowait = 0;
  if (line == NULL || sscanf(line + strlen(name), "%*f %*f %*f %lf %lf", &idle, &iowait) != 2) {
    die("/proc/stat has no line for the CPU");
  }
  return (idle + iowait) * 1e6 / (double)sysconf(_SC_CLK_TCK);
}

static void take_counters(struct counters* c) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  c->self_us = (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
  for (int i = 0; i < thread_count; ++i) c->threads_us[i] = read_number(thread_fds[i]) / 1e3;
  c->idle_us = idle_time_us();
  c->wall_us = now_us();
}

/* The run time of the kernel threads between two counts; a thread that
 * ended in between is left out. */
static double threads_between(const struct counters* a, const struct counters* b) {
  double total = 0;
  for (int i = 0; i < thread_count; ++i) {
    if (a->threads_us[i] >= 0 && b->threads_us[i] >= 0)
      total += b->threads_us[i] - a->threads_us[i];
  }
  return total;
}

static void pin_to_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) die("sched_setaffinity");
  pinned_cpu = cpu;
  open_idle_counters();
  find_kernel_threads();
}

/* What one batch or idle window counted: the CPU time of this process and
 * its children, of the kernel threads, and the busy time of the CPU. */
struct window {
  double length_us;
  double self_us;
  double threads_us;
  double busy_us;
};

static struct window window_between(const struct counters* a, const struct counters* b,
                                    double children_us) {
  struct window w;
  w.length_us = b->wall_us - a->wall_us;
  w.self_us = b->self_us - a->self_us + children_us;
  w.threads_us = threads_between(a, b);
  w.busy_us = w.length_us - (b->idle_us - a->idle_us);
  return w;
}

enum { idle_window_us = 5000 };

/* Keeps the CPU busy for `us` microseconds without a system call. */
static void spin_for(double us) {
  double until = now_us() + us;
  while (now_us() < until) {
  }
}

static uint64_t shuffle_state;

static uint64_t next_random(void) {
  shuffle_state ^= shuffle_state << 13;
  shuffle_state ^= shuffle_state >> 7;
  shuffle_state ^= shuffle_state << 17;
  return shuffle_state;
}

static void shuffle(int* order, int count) {
  for (int i = count - 1; i > 0; --i) {
    int j = (int)(next_random() % (uint64_t)(i + 1));
    int t = order[i];
    order[i] = order[j];
    order[j] = t;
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

static double median_of(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, compare_doubles);
  return at_fraction(values, n, 0.5);
}

int main(int argc, char** argv) {
  int runs = 200, warmup = 10, hashing = 0, batch = 1, cpu = -1;
  uint64_t seed = (uint64_t)now_us();
  int opt;
  while ((opt = getopt(argc, argv, "+n:w:b:c:s:H")) != -1) {
    switch (opt) {
      case 'n':
        runs = atoi(optarg);
        break;
      case 'w':
        warmup = atoi(optarg);
        break;
      case 'b':
        batch = atoi(optarg);
        break;
      case 'c':
        cpu = atoi(optarg);
        break;
      case 's':
        seed = strtoull(optarg, NULL, 10);
        break;
      case 'H':
        hashing = 1;
        break;
      default:
        fprintf(stderr,
                "usage: spawn_bench [-n RUNS] [-w WARMUP] [-b BATCH] [-c CPU] [-s SEED] [-H] JOB "
                "[::: JOB ...]\n");
        return 2;
    }
  }
  if (batch < 1) batch = 1;
  int rounds = runs < batch ? 1 : (runs + batch - 1) / batch;
  runs = rounds * batch;
  shuffle_state = seed != 0 ? seed : 1;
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
    parse_job(s, argv + from, to - from);
    s->times_us = calloc((size_t)runs, sizeof *s->times_us);
    s->rss_kib = calloc((size_t)runs, sizeof *s->rss_kib);
    s->faults = calloc((size_t)runs, sizeof *s->faults);
    s->cpu_us = calloc((size_t)runs, sizeof *s->cpu_us);
    s->whole_us = calloc((size_t)rounds, sizeof *s->whole_us);
    s->busy_us = calloc((size_t)rounds, sizeof *s->busy_us);
    s->deferred_us = calloc((size_t)rounds, sizeof *s->deferred_us);
    from = to + 1;
  }
  if (count == 0) {
    fprintf(stderr, "spawn_bench: no job\n");
    return 2;
  }
  if (cpu >= 0) pin_to_cpu(cpu);
  /* The batches of each job and the idle windows, for the baseline. */
  struct window* batches = calloc((size_t)rounds * (size_t)count, sizeof *batches);
  struct window* idle = calloc((size_t)rounds, sizeof *idle);
  struct window* spinning = calloc((size_t)rounds, sizeof *spinning);
  int order[max_specs];
  for (int k = 0; k < count; ++k) order[k] = k;
  for (int round = 0; round < warmup + rounds; ++round) {
    int at = round - warmup;
    if (cpu >= 0 && round % 20 == 0) find_kernel_threads();
    shuffle(order, count);
    for (int k = 0; k < count; ++k) {
      struct job* s = &jobs[order[k]];
      struct counters before, after;
      double children_us = 0;
      if (cpu >= 0) take_counters(&before);
      for (int r = 0; r < batch; ++r) {
        struct sample sample;
        if (at < 0) {
          int status = s->status;
          run_once(s, 0, &sample);
          s->status = status;
          continue;
        }
        run_once(s, hashing, &sample);
        int run = at * batch + r;
        s->times_us[run] = sample.time_us;
        s->cpu_us[run] = sample.cpu_us;
        s->rss_kib[run] = sample.rss_kib;
        s->faults[run] = sample.faults;
        children_us += sample.cpu_us;
      }
      if (cpu < 0 || at < 0) continue;
      usleep(1000);
      take_counters(&after);
      batches[at * count + order[k]] = window_between(&before, &after, children_us);
    }
    if (cpu < 0 || at < 0) continue;
    struct counters before, after;
    take_counters(&before);
    usleep(idle_window_us);
    take_counters(&after);
    idle[at] = window_between(&before, &after, 0);
    take_counters(&before);
    spin_for(idle_window_us);
    take_counters(&after);
    spinning[at] = window_between(&before, &after, 0);
  }
  /* The baselines: the medians over the idle windows of this process's
   * own CPU time (its counting and sleeping, in every window alike) and of
   * the CPU's busy share; over the spinning windows, of the kernel
   * threads' run time per microsecond. */
  double idle_self = 0, idle_threads = 0, idle_busy = 0;
  if (cpu >= 0) {
    double* values = calloc((size_t)rounds, sizeof *values);
    for (int r = 0; r < rounds; ++r) values[r] = idle[r].self_us;
    idle_self = median_of(values, rounds);
    for (int r = 0; r < rounds; ++r) values[r] = spinning[r].threads_us / spinning[r].length_us;
    idle_threads = median_of(values, rounds);
    for (int r = 0; r < rounds; ++r) values[r] = idle[r].busy_us / idle[r].length_us;
    idle_busy = median_of(values, rounds);
    free(values);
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
    printf("%.1f %.1f %.1f %ld %lld %016llx %s %ld %.1f", at_fraction(s->times_us, runs, 0.5),
           at_fraction(s->times_us, runs, 0.1), at_fraction(s->times_us, runs, 0.9),
           s->rss_kib[runs / 2], s->bytes, (unsigned long long)s->hash, status, s->faults[runs / 2],
           at_fraction(s->cpu_us, runs, 0.5));
    if (cpu < 0) {
      printf(" - - -\n");
      continue;
    }
    for (int r = 0; r < rounds; ++r) {
      const struct window* w = &batches[r * count + k];
      double threads = w->threads_us - idle_threads * w->length_us;
      s->whole_us[r] = (w->self_us - idle_self + threads) / batch;
      s->busy_us[r] = (w->busy_us - idle_busy * w->length_us) / batch;
      s->deferred_us[r] = threads / batch;
    }
    printf(" %.1f", median_of(s->whole_us, rounds));
    /* A CPU that others keep busy when this program sleeps tells nothing
     * by its busy time. */
    if (idle_busy > 0.5) {
      printf(" -");
    } else {
      printf(" %.1f", median_of(s->busy_us, rounds));
    }
    printf(" %.1f\n", median_of(s->deferred_us, rounds));
  }
  return 0;
}
