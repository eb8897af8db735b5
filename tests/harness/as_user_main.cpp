// as_user UID GID -- PROGRAM ARGUMENT...
// Takes on the user and group (with no other groups) and runs the program
// with the environment it was given. Exit status 122 when the identity
// cannot be taken on, 121 when the program cannot be run.
#include <cstdlib>
#include <cstring>

#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) return 121;
  auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  auto gid = static_cast<gid_t>(std::strtoul(argv[2], nullptr, 10));
  if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 122;
  execv(argv[4], argv + 4);
  return 121;
}
