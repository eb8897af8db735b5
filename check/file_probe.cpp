/*
 * Opens a path, tries to read one byte and reports the errno of the step that failed.
 */
#include "check/file_probe.hpp"

#include <cerrno>

#include "access/rule_lookup.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

file_fault probe_file(const path_text& path) {
  file_fault fault;
  int fd = open_path(path);
  fault.opened = fd >= 0;
  if (!fault.opened) {
    fault.error = errno;
    return fault;
  }
  char byte;
  if (read_some(fd, &byte, 1) < 0) fault.error = errno;
  // Closed only after errno is saved, since closing may change it.
  close_fd(fd);
  return fault;
}

}  // namespace kavrel::check
