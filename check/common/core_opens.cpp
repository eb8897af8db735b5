// kavrel-check: the core's opens refused where the request program would
// wait on the file or read it without end.
#include "check/common/core_opens.hpp"

#include <fcntl.h>

#include <cerrno>

#include "base/sys.hpp"
#include "check/common/files.hpp"
#include "check/common/path_map.hpp"

namespace kavrel::check {

std::vector<refused_file>& refused_files() {
  static std::vector<refused_file> files;
  return files;
}

namespace {

bool devices_opened = false;  // while a devices_open_at_once lives

}  // namespace

int guarded_open(const char* path, int flags, mode_t mode) {
  file_fault fault;
  int fd = open_as_request(mapped_path(path).c_str(), flags, mode, fault);
  if (fd >= 0) return fd;
  if (devices_opened && opens_at_once(fault)) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (is_refusal(fault)) {
    refused_files().push_back({path, fault.kind});
    fault.error = ENXIO;
  }
  errno = fault.error;
  return -1;
}

core_opens_guarded::core_opens_guarded() : before_(sys.open) {
  sys.open = guarded_open;
}

core_opens_guarded::~core_opens_guarded() {
  sys.open = before_;
}

devices_open_at_once::devices_open_at_once() : before_(devices_opened) {
  devices_opened = true;
}

devices_open_at_once::~devices_open_at_once() {
  devices_opened = before_;
}

}  // namespace kavrel::check
