/* Writes the data files of the benchmarks.
 *
 *   make_data page PATH BYTES
 *       an HTML page of exactly BYTES bytes
 *   make_data users PATH COUNT
 *       COUNT host patterns "hNNNNNNN.example.org", one a line
 *   make_data rules PATH COUNT KEY USERS OK NOT_OK
 *       COUNT - 1 rules with other keys, then the rule KEY USERS OK NOT_OK
 *   make_data body PATH FIELDS FIELD_BYTES TAIL
 *       FIELDS url-encoded fields of FIELD_BYTES bytes each (with "+" and
 *       "%" escapes), joined by "&", then "&" and TAIL
 *   make_data fill PATH BYTES HEAD PIECE TAIL
 *       HEAD, then PIECE as often as it fits whole in BYTES bytes with HEAD,
 *       then TAIL
 *
 * and for bench/check-run (the same arguments give the same file):
 *
 *   make_data mixed PATH COUNT
 *       COUNT patterns of mixed lengths: host names, domains, IPv4
 *       addresses and prefixes, IPv6 addresses and prefixes
 *   make_data hosts PATH COUNT
 *       COUNT patterns "h<i>-<hex>.net<i % 977>.example"
 *   make_data random PATH COUNT
 *       COUNT patterns of 8 to 255 bytes of letters, digits, '.' and '-'
 *   make_data any-length PATH COUNT
 *       COUNT patterns of 1 to 255 bytes of the same bytes
 *   make_data shared-rules PATH COUNT USERS OK NOT_OK
 *       COUNT rules with the keys k<i>, all naming the same three files
 *   make_data log PATH LINES CLIENTS KEY
 *       LINES denied requests for KEY from CLIENTS distinct IPv6 clients
 *   make_data keys-log PATH LINES KEYS
 *       LINES denied requests, each from a client of its own, for the keys
 *       k<(i * 7919) % KEYS> as shared-rules names them
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* create(const char* path) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    perror(path);
    exit(1);
  }
  static char buffer[1 << 20];
  setvbuf(f, buffer, _IOFBF, sizeof buffer);
  return f;
}

static void finish(FILE* f, const char* path) {
  if (ferror(f) || fclose(f) != 0) {
    perror(path);
    exit(1);
  }
}

static void page(const char* path, long long bytes) {
  FILE* f = create(path);
  static const char line[] =
      "<p>KAVREL benchmark page: the quick brown fox jumps over the lazy dog 0123456789.</p>\n";
  long long left = bytes;
  while (left > 0) {
    size_t n = sizeof line - 1;
    if ((long long)n > left) n = (size_t)left;
    fwrite(line, 1, n, f);
    left -= (long long)n;
  }
  finish(f, path);
}

static void users(const char* path, long count) {
  FILE* f = create(path);
  for (long i = 0; i < count; ++i) fprintf(f, "h%07ld.example.org\n", i);
  finish(f, path);
}

static void rules(const char* path, long count, char** last) {
  FILE* f = create(path);
  for (long i = 1; i < count; ++i) {
    fprintf(f,
            "k%07ld /srv/www/site%07ld/users /srv/www/site%07ld/ok.html "
            "/srv/www/site%07ld/no.html\n",
            i, i, i, i);
  }
  fprintf(f, "%s %s %s %s\n", last[0], last[1], last[2], last[3]);
  finish(f, path);
}

static void body(const char* path, long fields, long field_bytes, const char* tail) {
  FILE* f = create(path);
  static const char pattern[] = "some+text%2C+more%21+";
  for (long i = 0; i < fields; ++i) {
    int head = fprintf(f, "f%06ld=", i);
    for (long k = head; k < field_bytes; ++k) fputc(pattern[k % (sizeof pattern - 1)], f);
    fputc('&', f);
  }
  fputs(tail, f);
  finish(f, path);
}

static void fill(const char* path, long long bytes, const char* head, const char* piece,
                 const char* tail) {
  FILE* f = create(path);
  long long piece_size = (long long)strlen(piece);
  if (piece_size == 0) {
    fprintf(stderr, "make_data: an empty piece\n");
    exit(2);
  }
  fputs(head, f);
  long long count = (bytes - (long long)strlen(head)) / piece_size;
  for (long long i = 0; i < count; ++i) fwrite(piece, 1, (size_t)piece_size, f);
  fputs(tail, f);
  finish(f, path);
}

static uint64_t state = 0x9E3779B97F4A7C15ull;

static uint32_t next_random(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (uint32_t)(state >> 16);
}

static const char* const words[] = {"www",   "mail", "lab",    "pc",    "dev",  "staff", "vpn",
                                    "proxy", "gw",   "office", "cloud", "node", "db",    "ws"};
static const char* const zones[] = {".example", ".example.org", ".example.net",
                                    ".test",    ".invalid",     ".example.co.uk"};

static void mixed(const char* path, long count) {
  FILE* f = create(path);
  for (long i = 0; i < count; ++i) {
    uint32_t r = next_random();
    switch (i % 6) {
      case 0:
        fprintf(f, "%s%u.%s%u%s\n", words[r % 14], r % 1000, words[(r >> 4) % 14], (r >> 8) % 100,
                zones[(r >> 12) % 6]);
        break;
      case 1:
        fprintf(f, "%u.%u.%u.%u\n", r % 223 + 1, (r >> 8) % 256, (r >> 16) % 256,
                next_random() % 256);
        break;
      case 2:
        fprintf(f, "%u.%u.%u.\n", r % 223 + 1, (r >> 8) % 256, (r >> 16) % 256);
        break;
      case 3:
        fprintf(f, "2001:db8:%x:%x::%x\n", r % 65536, (r >> 16) % 4096, next_random() % 65536);
        break;
      case 4:
        fprintf(f, ".%s%u%s\n", words[r % 14], (r >> 4) % 100000, zones[(r >> 20) % 6]);
        break;
      default:
        fprintf(f, "2001:db8:%x:\n", r % 65536);
    }
  }
  finish(f, path);
}

static void hosts(const char* path, long count) {
  FILE* f = create(path);
  for (long i = 0; i < count; ++i) {
    fprintf(f, "h%ld-%08x.net%ld.example\n", i, next_random(), i % 977);
  }
  finish(f, path);
}

static void random_patterns(const char* path, long count, uint32_t shortest) {
  static const char bytes[] = "abcdefghijklmnopqrstuvwxyz0123456789.-";
  FILE* f = create(path);
  for (long i = 0; i < count; ++i) {
    uint32_t length = shortest + next_random() % (256 - shortest);
    for (uint32_t k = 0; k < length; ++k) fputc(bytes[next_random() % (sizeof bytes - 1)], f);
    fputc('\n', f);
  }
  finish(f, path);
}

static void shared_rules(const char* path, long count, char** files) {
  FILE* f = create(path);
  for (long i = 0; i < count; ++i) fprintf(f, "k%07ld %s %s %s\n", i, files[0], files[1], files[2]);
  finish(f, path);
}

static void log_lines(const char* path, long lines, long clients, const char* key) {
  FILE* f = create(path);
  for (long i = 0; i < lines; ++i) {
    long c = i % clients;
    fprintf(f,
            "\"%s\", \"2001:db8:%lx:%lx::%lx\", \"Mon Dec 21 %02ld:%02ld:%02ld 2026\", \"Access "
            "Denied\"\n",
            key, (c >> 32) & 0xffff, (c >> 16) & 0xffff, c & 0xffff, i / 3600 % 24, i / 60 % 60,
            i % 60);
  }
  finish(f, path);
}

static void keyed_log_lines(const char* path, long lines, long keys) {
  FILE* f = create(path);
  for (long i = 0; i < lines; ++i) {
    fprintf(f,
            "\"k%07ld\", \"2001:db8:%lx::%lx\", \"Mon Dec 21 %02ld:%02ld:%02ld 2026\", \"Access "
            "Denied\"\n",
            (long)((i * 7919LL) % keys), (i >> 16) & 0xffff, i & 0xffff, i / 3600 % 24, i / 60 % 60,
            i % 60);
  }
  finish(f, path);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "page") == 0) {
    page(argv[2], atoll(argv[3]));
  } else if (argc == 4 && strcmp(argv[1], "users") == 0) {
    users(argv[2], atol(argv[3]));
  } else if (argc == 8 && strcmp(argv[1], "rules") == 0) {
    rules(argv[2], atol(argv[3]), argv + 4);
  } else if (argc == 6 && strcmp(argv[1], "body") == 0) {
    body(argv[2], atol(argv[3]), atol(argv[4]), argv[5]);
  } else if (argc == 7 && strcmp(argv[1], "fill") == 0) {
    fill(argv[2], atoll(argv[3]), argv[4], argv[5], argv[6]);
  } else if (argc == 4 && strcmp(argv[1], "mixed") == 0) {
    mixed(argv[2], atol(argv[3]));
  } else if (argc == 4 && strcmp(argv[1], "hosts") == 0) {
    hosts(argv[2], atol(argv[3]));
  } else if (argc == 4 && strcmp(argv[1], "random") == 0) {
    random_patterns(argv[2], atol(argv[3]), 8);
  } else if (argc == 4 && strcmp(argv[1], "any-length") == 0) {
    random_patterns(argv[2], atol(argv[3]), 1);
  } else if (argc == 7 && strcmp(argv[1], "shared-rules") == 0) {
    shared_rules(argv[2], atol(argv[3]), argv + 4);
  } else if (argc == 6 && strcmp(argv[1], "log") == 0) {
    log_lines(argv[2], atol(argv[3]), atol(argv[4]), argv[5]);
  } else if (argc == 5 && strcmp(argv[1], "keys-log") == 0) {
    keyed_log_lines(argv[2], atol(argv[3]), atol(argv[4]));
  } else {
    fprintf(stderr, "usage: see the head of make_data.c\n");
    return 2;
  }
  return 0;
}
