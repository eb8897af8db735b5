/* The floor a request program is measured against: a minimal C CGI program
 * that writes the reply header and copies one page, with plain system calls
 * and one buffer. It reads no body and looks nothing up. Its page is the
 * file named by PAGE_FILE, or the one fixed when it was built. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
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

int main(void) {
  static const char header[] = "Content-type: text/html\n\n";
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
