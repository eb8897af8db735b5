// The file-opening policy of kavrel-check: files are opened as the request
// program opens them, and what would block or never end is refused.
#include "check/check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "access/tokens.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

namespace {

std::string_view special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode) || S_ISDIR(mode)) return {};
  return "not a file";
}

// Folders found missing. A file below one is missing too, which spares a
// look for each of the many files of rules below a folder that is gone.
std::unordered_set<std::string>& missing_folders() {
  static std::unordered_set<std::string> folders;
  return folders;
}

bool below_missing_folder(std::string_view path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (missing_folders().count(std::string(path.substr(0, slash))) > 0) return true;
  }
  return false;
}

// After a file was found missing: the outermost of its folders that is
// missing as well, if any.
void note_missing_folders(std::string_view path) {
  std::string missing;
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    std::string folder(path.substr(0, slash));
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 || errno != ENOENT) break;
    missing = folder;
  }
  if (!missing.empty()) missing_folders().insert(missing);
}

}  // namespace

int open_checked(const char* path, file_fault& fault, std::int64_t max_bytes) {
  fault = {};
  struct stat st;
  if (below_missing_folder(path)) {
    fault.error = ENOENT;
    return -1;
  }
  if (stat(path, &st) != 0) {
    fault.error = errno;
    if (fault.error == ENOENT) note_missing_folders(path);
    return -1;
  }
  fault.kind = special_kind(st.st_mode);
  if (!fault.kind.empty()) return -1;
  // Opened without waiting, and looked at again, in case the file was
  // swapped for a FIFO after the stat.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fault.error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !special_kind(st.st_mode).empty()) {
    fault.kind = special_kind(st.st_mode);
    if (fault.kind.empty()) fault.error = errno;
    ::close(fd);
    return -1;
  }
  fault.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  if (fault.size > max_bytes) {
    fault.too_long = true;
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fault.opened = true;
  return fd;
}

int guarded_open(const char* path, int flags, mode_t mode) {
  struct stat st;
  if (stat(path, &st) == 0 && !special_kind(st.st_mode).empty()) {
    errno = ENXIO;
    return -1;
  }
  int fd = ::open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !special_kind(st.st_mode).empty()) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

file_fault probe_file(const path_text& path) {
  file_fault fault;
  int fd = open_checked(path.c_str(), fault);
  if (fd < 0 && !fault.too_long) return fault;
  fault.too_long = false;  // a page of any size is sent
  if (fd < 0) {
    fault.opened = true;
    return fault;
  }
  char byte;
  if (read_some(fd, &byte, 1) < 0) fault.error = errno;
  close_fd(fd);
  return fault;
}

std::string too_long_text(std::string_view role, const file_fault& fault) {
  std::string bound = std::to_string(max_config_bytes >> 20) + " MiB kavrel-check reads";
  if (fault.size > max_config_bytes) {
    return "the " + std::string(role) + " is " + std::to_string(fault.size) + " bytes, over the " +
           bound + ": it is not checked";
  }
  return "the " + std::string(role) + " grows past the " + bound +
         " while it is read: the rest is not checked";
}

std::string special_file_text(std::string_view kind, std::string_view role) {
  std::string text = std::string(kind) + ", not a regular file: ";
  if (kind == "a FIFO") {
    text += "the request program's open waits for a writer, so the requests that reach this " +
            std::string(role) + " hang";
  } else if (kind == "a socket") {
    text += "the request program cannot open it";
  } else {
    text += "the request program reads it as a file, and a device such as /dev/zero never ends";
  }
  return text + "; kavrel-check does not read it";
}

file_fault read_tokens(
    const char* path, std::size_t head_room,
    const std::function<void(std::string_view head, std::size_t size, std::size_t line)>& take) {
  file_fault fault;
  int fd = open_checked(path, fault);
  if (fd < 0) return fault;
  {
    in_stream in(fd);
    token_reader tokens(in, line_counting::on);
    std::string head;
    std::int64_t bytes = 0;  // of the tokens read, and one separator each
    while (tokens.next()) {
      std::size_t line = tokens.line();
      std::size_t size = 0;
      head.clear();
      for (std::string_view piece = tokens.piece(); !piece.empty(); piece = tokens.piece()) {
        head.append(piece.substr(0, head_room - std::min(head_room, head.size())));
        size += piece.size();
      }
      bytes += static_cast<std::int64_t>(size) + 1;
      if (bytes > max_config_bytes) {
        fault.too_long = true;  // a file that grows, or one that never ends
        break;
      }
      take(head, size, line);
    }
    if (in.failed()) fault.error = errno;
  }
  close_fd(fd);
  return fault;
}

}  // namespace kavrel::check
