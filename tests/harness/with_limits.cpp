// with_limits RESOURCE VALUE ... -- PROGRAM ARGUMENT...
// Sets each resource limit (by its number, soft and hard alike) and runs
// the program with the environment it was given. Exit status 122 when a
// limit cannot be set, 121 when the program cannot be run.
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int at = 1;
  for (; at + 1 < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
    rlim_t value = std::strtoull(argv[at + 1], nullptr, 10);
    rlimit limit{value, value};
    if (setrlimit(std::atoi(argv[at]), &limit) != 0) return 122;
  }
  if (at + 1 >= argc || std::strcmp(argv[at], "--") != 0) return 121;
  execv(argv[at + 1], argv + at + 1);
  return 121;
}
