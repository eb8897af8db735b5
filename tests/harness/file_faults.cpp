/*
 * Swaps an existing file for something awkward, or for nothing, chosen by name.
 */
#include "harness/file_faults.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "harness/files.hpp"

namespace kavrel_test {

const std::vector<std::string> file_faults = {"missing", "a directory", "/dev/null", "unreadable",
                                              "a socket"};

namespace {

void make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that the zeroed address keeps a terminating zero after the path.
  check(path.size() < sizeof address.sun_path, "a socket's path");
  path.copy(address.sun_path, path.size());
  check(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
        "bind a socket");
  // The socket's file stays behind after the close, with nothing listening on it.
  close(fd);
}

}  // namespace

void give_fault(const std::string& path, const std::string& fault) {
  if (fault.empty()) return;
  // Throws when nothing exists at `path`. For "missing" this is the whole fault, and a name that
  // matches no branch below has the same effect.
  check(unlink(path.c_str()) == 0, path.c_str());
  if (fault == "a directory") {
    check(mkdir(path.c_str(), 0755) == 0, path.c_str());
  } else if (fault == "/dev/null") {
    check(symlink("/dev/null", path.c_str()) == 0, path.c_str());
  } else if (fault == "unreadable") {
    write_file(path, "pc7\n");
    check(chmod(path.c_str(), 0) == 0, path.c_str());
  } else if (fault == "a socket") {
    make_socket(path);
  }
}

}  // namespace kavrel_test
