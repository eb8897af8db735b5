/* The confined floor: the least a confined request program can cost. A
 * minimal static C program that makes the calls one granted request needs
 * and takes on the least of each guard the request program takes, in the
 * same places:
 *
 *   1. no new privileges, a seccomp filter of one instruction that allows
 *      every call, and a Landlock layer that allows writing only in the
 *      log's folder (one rule), before anything of the request is read;
 *   2. the body read from standard input, its Key taken; the start-up file
 *      opened and read for the key's rule; the rule's three files opened
 *      (that they can be read) and, from those descriptors, a second
 *      Landlock layer that allows reading only them;
 *   3. the users file read and the client matched; one line appended to
 *      the log; the reply header and the page written to standard output.
 *
 * It serves the one home fixed when it is built (CONFINED_HOME, whose
 * start-up file is dormast/conf/kavrel.ini and log dormast/log/kavrel.log),
 * so it reads no accepted homes file. The first layer handles the rights of
 * writing of Landlock's first version: truncating and device ioctls are not
 * handled, so an open for reading is not checked against it. The second
 * handles reading files only. The log line's local date is the C library's,
 * its zone file read before the second layer.
 *
 * An argument chooses the guards, to show what each costs: "bare" takes
 * none (the same calls, unconfined); otherwise a comma-separated list of
 * "filter", "write" (the first layer) and "read" (the second). With no
 * argument it takes all three. Exit status 0 after a reply, 1 when a file
 * of the request cannot be read, 2 when a guard cannot be taken. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef CONFINED_HOME
#define CONFINED_HOME "site"
#endif

enum { guard_filter = 1, guard_write = 2, guard_read = 4, room = 65536 };

static const char header[] = "Content-type: text/html\n\n";
static char body[room];
static char file[room];
static char reply[room];

static void write_out(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done <= 0) return;
    p += done;
    n -= (size_t)done;
  }
}

/* Reads the file at `path` into `file`, zero-terminated; its length, or -1. */
static ssize_t read_file(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t used = 0;
  ssize_t n;
  while (used < sizeof file - 1 && (n = read(fd, file + used, sizeof file - 1 - used)) > 0) {
    used += (size_t)n;
  }
  close(fd);
  file[used] = '\0';
  return (ssize_t)used;
}

static int parse_guards(int argc, char** argv) {
  if (argc < 2) return guard_filter | guard_write | guard_read;
  if (strcmp(argv[1], "bare") == 0) return 0;
  int guards = 0;
  for (char* word = strtok(argv[1], ","); word != NULL; word = strtok(NULL, ",")) {
    guards |= strcmp(word, "filter") == 0  ? guard_filter
              : strcmp(word, "write") == 0 ? guard_write
              : strcmp(word, "read") == 0  ? guard_read
                                           : 0;
  }
  return guards;
}

static int take_filter(void) {
  struct sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog program = {1, &allow};
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &program) ==
         0;
}

/* A Landlock layer handling `handled`, with `rights` beneath each of the
 * `count` descriptors. */
static int take_layer(uint64_t handled, uint64_t rights, const int* fds, int count) {
  struct landlock_ruleset_attr attr = {.handled_access_fs = handled};
  int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (ruleset < 0) return 0;
  int ok = 1;
  for (int i = 0; i < count && ok; ++i) {
    struct landlock_path_beneath_attr rule = {.allowed_access = rights, .parent_fd = fds[i]};
    ok = fds[i] >= 0 &&
         syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
  }
  ok = ok && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  close(ruleset);
  return ok;
}

static int take_write_layer(void) {
  const uint64_t writing = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  int folder = open(CONFINED_HOME "/dormast/log", O_PATH | O_CLOEXEC);
  int ok =
      take_layer(writing, LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG, &folder, 1);
  if (folder >= 0) close(folder);
  return ok;
}

/* The value of the last non-empty field Key of the body (no escapes). */
static const char* form_key(void) {
  const char* key = "";
  for (char* field = strtok(body, "&"); field != NULL; field = strtok(NULL, "&")) {
    if (strncmp(field, "Key=", 4) == 0 && field[4] != '\0') key = field + 4;
  }
  return key;
}

/* The next token of `*at` (runs of bytes other than white space). */
static char* next_token(char** at) {
  static const char space[] = " \t\n\v\f\r";
  char* token = *at + strspn(*at, space);
  if (*token == '\0') return NULL;
  char* end = token + strcspn(token, space);
  *at = *end != '\0' ? end + 1 : end;
  *end = '\0';
  return token;
}

/* Finds the rule of `key` in `file`: rule[0..2] its users file, OK page and
 * NOT OK page (pointing into `file`). */
static int find_rule(const char* key, char* rule[3]) {
  char* at = file;
  for (;;) {
    char* k = next_token(&at);
    for (int i = 0; i < 3; ++i) rule[i] = k != NULL ? next_token(&at) : NULL;
    if (rule[2] == NULL) return 0;
    if (strcmp(k, key) == 0) return 1;
  }
}

static int client_matches(const char* client) {
  char* at = file;
  for (char* pattern; (pattern = next_token(&at)) != NULL;) {
    if (strstr(pattern, client) != NULL || strstr(client, pattern) != NULL) return 1;
  }
  return 0;
}

static void append_log(const char* key, const char* client, int granted) {
  char line[640];
  char date[64];
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &local);
  char* end = line;
  const char* parts[] = {key, " ",  client,
                         " ", date, granted ? " Access Granted\n" : " Access Denied\n"};
  for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i) {
    size_t n = strnlen(parts[i], 255);
    memcpy(end, parts[i], n);
    end += n;
  }
  int fd = open(CONFINED_HOME "/dormast/log/kavrel.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                0644);
  if (fd < 0) return;
  write_out(fd, line, (size_t)(end - line));
  close(fd);
}

static void read_body(void) {
  const char* length = getenv("CONTENT_LENGTH");
  size_t want = length != NULL ? (size_t)strtoul(length, NULL, 10) : 0;
  if (want > sizeof body - 1) want = sizeof body - 1;
  size_t used = 0;
  ssize_t n;
  while (used < want && (n = read(0, body + used, want - used)) > 0) used += (size_t)n;
  body[used] = '\0';
}

static void send_page(const char* page) {
  size_t used = sizeof header - 1;
  memcpy(reply, header, used);
  int fd = open(page, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    write_out(1, reply, used);
    return;
  }
  ssize_t n;
  while ((n = read(fd, reply + used, sizeof reply - used)) > 0) {
    write_out(1, reply, used + (size_t)n);
    used = 0;
  }
  write_out(1, reply, used);
  close(fd);
}

int main(int argc, char** argv) {
  int guards = parse_guards(argc, argv);
  if (guards != 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 2;
  if ((guards & guard_filter) && !take_filter()) return 2;
  if ((guards & guard_write) && !take_write_layer()) return 2;
  read_body();
  const char* key = form_key();
  char* rule[3];
  if (read_file(CONFINED_HOME "/dormast/conf/kavrel.ini") < 0 || !find_rule(key, rule)) return 1;
  /* The rule's files live in `file`, which the users file overwrites. */
  static char paths[3][256];
  int fds[3];
  for (int i = 0; i < 3; ++i) {
    strncpy(paths[i], rule[i], sizeof paths[i] - 1);
    fds[i] = open(paths[i], O_RDONLY | O_CLOEXEC);
  }
  tzset();
  int ok = fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0 &&
           (!(guards & guard_read) ||
            take_layer(LANDLOCK_ACCESS_FS_READ_FILE, LANDLOCK_ACCESS_FS_READ_FILE, fds, 3));
  for (int i = 0; i < 3; ++i) {
    if (fds[i] >= 0) close(fds[i]);
  }
  if (!ok) return fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0 ? 2 : 1;
  const char* client = getenv("REMOTE_ADDR");
  if (client == NULL) client = "";
  int granted = read_file(paths[0]) >= 0 && client_matches(client);
  append_log(key, client, granted);
  send_page(granted ? paths[1] : paths[2]);
  return 0;
}
