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
 */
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
  } else {
    fprintf(stderr, "usage: see the head of make_data.c\n");
    return 2;
  }
  return 0;
}
