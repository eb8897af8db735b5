// kavrel-check: the access log as the request program opens it, told
// when its requests would not be logged.
#include "check/lint/access_log.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/process.hpp"
#include "check/common/files.hpp"
#include "check/common/path_map.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

bool log_is_fifo(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string log_fifo_text() {
  return "a FIFO, not a regular file: the request program's open of it waits for a reader, so "
         "every request that reaches a decision hangs before its log line and its page until a "
         "process reads the FIFO, or until the request program ends itself after " +
         std::to_string(request_wall_seconds) + " seconds on the clock, with no reply";
}

namespace {

constexpr std::string_view no_line =
    ": the request program answers every request as usual, but logs none";

// Why the open fails, where the errno alone does not say: the link the
// log is, and the folder its file would be created in.
std::string failure_detail(const std::string& path, int error) {
  std::string text = std::strerror(error);
  std::string created = created_file(path);
  if (created != path) text += ": it is a link to " + quoted(created);
  if (error == EACCES && !confinement_creates(path, created)) {
    text +=
        ", which does not exist, outside the log's folder, where the request program's "
        "confinement lets it create no file";
  }
  if (error == ENOENT) {
    text += std::string(created != path ? ", and" : ":") + " there is no folder " +
            quoted(folder_of(created));
  }
  return text;
}

// The kind of a device the log is, empty for any other file.
std::string_view device_kind(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return {};
}

}  // namespace

void check_access_log(const path_text& log, bool tried_as_user, report& r) {
  if (log.overlong()) return;
  std::string path = mapped_path(log.view());
  if (log_is_fifo(path)) {
    r.error(path, 0, "the access log is " + log_fifo_text());
    return;
  }
  if (std::string_view kind = device_kind(path); !kind.empty()) {
    r.warning(warning_code::unwritable_log, path, 0,
              "the access log is " + std::string(kind) +
                  ", not a regular file: the request program writes each request's line to "
                  "the device, and no file keeps it");
    return;
  }
  int error = tried_as_user ? 0 : append_error(path);
  if (error == 0) return;
  r.warning(warning_code::unwritable_log, path, 0,
            "the access log cannot be written (" + failure_detail(path, error) + ")" +
                std::string(no_line));
}

}  // namespace kavrel::check
