// kavrel-check: the file-opening policy: files are opened as the request
// program opens them, and what would block or never end is refused.
#include "check/common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "access/tokens.hpp"
#include "base/landlock.hpp"
#include "base/process.hpp"
#include "base/sys.hpp"
#include "check/common/path_map.hpp"
#include "check/common/text_hash.hpp"
#include "driver/confinement.hpp"

namespace kavrel::check {

namespace {

// Files the request program would wait on or read without end, as they
// are named in messages.
constexpr std::string_view fifo_kind = "a FIFO";
constexpr std::string_view socket_kind = "a socket";
constexpr std::string_view endless_kind = "a device that yields bytes";
constexpr std::string_view waiting_kind = "a device whose reads wait";

// The caches below are kept for the whole run and never freed: a start-up
// file of many rules fills them with hundreds of thousands of paths, and
// freeing them one by one at the end took a fifth of such a run.
template <typename Cache>
Cache& kept_to_the_end() {
  static Cache& cache = *new Cache;
  return cache;
}

using text_set = std::unordered_set<std::string, text_hash, std::equal_to<>>;

// Folders found missing. A file below one is missing too, which spares a
// look for each of the many files of rules below a folder that is gone.
text_set& missing_folders() {
  return kept_to_the_end<text_set>();
}

bool below_missing_folder(std::string_view path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (missing_folders().contains(path.substr(0, slash))) return true;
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

// What the first read of a device tells: nothing when it ends at once (as
// /dev/null does) or fails (the request program meets the same failure),
// else the kind of device the request program would wait on or read
// without end.
std::string_view device_kind(int fd) {
  char bytes[64];
  for (;;) {
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n == 0) return {};
    if (n > 0) return endless_kind;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return waiting_kind;
    if (errno != EINTR) return {};
  }
}

// Whether `path` may be opened at all: not below a folder known to be
// missing, and not a FIFO, which is never opened: opening it would let a
// writer waiting for a reader go on.
bool may_open(const char* path, file_fault& fault) {
  struct stat st;
  if (below_missing_folder(path)) {
    fault.error = ENOENT;
    return false;
  }
  if (stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) {
    fault.kind = fifo_kind;
    return false;
  }
  return true;
}

// The fault of an open of `path` that failed with errno.
void note_failed_open(const char* path, file_fault& fault) {
  fault.error = errno;
  if (fault.error == ENOENT) note_missing_folders(path);
  struct stat st;
  if (fault.error == ENXIO && stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) {
    fault.kind = socket_kind;
  }
}

// The opened file looked at again, in case it was swapped for a FIFO after
// the stat: its status into `st`, and the fault where it is not to be read.
void look_at_opened(int fd, struct stat& st, file_fault& fault) {
  if (fstat(fd, &st) != 0) {
    fault.error = errno;
  } else if (S_ISFIFO(st.st_mode)) {
    fault.kind = fifo_kind;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    fault.kind = device_kind(fd);
  }
}

}  // namespace

int open_as_request(const char* path, int flags, mode_t mode, file_fault& fault) {
  if (!may_open(path, fault)) return -1;
  int fd = ::open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) {
    note_failed_open(path, fault);
    return -1;
  }
  struct stat st;
  look_at_opened(fd, st, fault);
  if (fault.error != 0 || !fault.kind.empty()) {
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fault.opened = true;
  fault.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  return fd;
}

int open_checked(const char* path, file_fault& fault, std::int64_t max_bytes) {
  fault = {};
  fault.bound = max_bytes;
  int fd = open_as_request(mapped_path(path).c_str(), O_RDONLY | O_CLOEXEC, 0, fault);
  if (fd >= 0 && fault.size > max_bytes) {
    fault.too_long = true;
    fault.opened = false;
    close_fd(fd);
    return -1;
  }
  return fd;
}

bool is_refusal(const file_fault& fault) {
  return !fault.kind.empty() && fault.kind != socket_kind;
}

bool opens_at_once(std::string_view kind) {
  return kind == endless_kind || kind == waiting_kind;
}

bool opens_at_once(const file_fault& fault) {
  return opens_at_once(fault.kind);
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string created_file(const std::string& path) {
  std::string at = path;
  // As many links as the kernel follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(at.c_str(), target.data(), target.size());
    // Not a link, or a target longer than any path the kernel takes.
    if (n <= 0 || static_cast<std::size_t>(n) == target.size()) break;
    target.resize(static_cast<std::size_t>(n));
    if (!target.starts_with('/')) target.insert(0, folder_of(at) + '/');
    at = std::move(target);
  }
  return at;
}

namespace {

// The path with every link resolved, empty when it does not exist.
std::string real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? resolved.get() : "";
}

}  // namespace

bool confinement_creates(const std::string& path, const std::string& created) {
  if (created == path || !confinement_built() || landlock_abi() == 0) return true;
  std::string log_folder = real_path(folder_of(path));
  std::string folder = real_path(folder_of(created));
  return !folder.empty() && (folder == log_folder || folder.starts_with(log_folder + "/"));
}

int append_error(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  int error = errno;
  struct stat st;
  // A FIFO without a reader: the request program's open waits instead.
  if (error == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return 0;
  if (error != ENOENT) return error;
  // A missing log, or a link to one, is created in its folder.
  std::string created = created_file(path);
  if (access(folder_of(created).c_str(), W_OK | X_OK) != 0) return errno;
  return confinement_creates(path, created) ? 0 : EACCES;
}

namespace {

// The fault of a path too long for its room, which no open takes.
file_fault overlong_fault() {
  file_fault fault;
  fault.error = ENAMETOOLONG;
  return fault;
}

}  // namespace

file_fault probe_file(const path_text& path) {
  auto& probed = kept_to_the_end<std::unordered_map<std::string, file_fault>>();
  if (path.overlong()) return overlong_fault();
  std::string actual = mapped_path(path.view());
  auto [at, fresh] = probed.try_emplace(actual);
  if (!fresh) return at->second;
  file_fault& fault = at->second;
  int fd = open_as_request(actual.c_str(), O_RDONLY | O_CLOEXEC, 0, fault);
  if (fd < 0) return fault;
  char byte;
  if (read_some(fd, &byte, 1) < 0) fault.error = errno;
  close_fd(fd);
  return fault;
}

namespace {

// Reads the page to its end as send_page_file copies it: the bytes sent
// and a hash of them (FNV-1a), to tell one page from another.
void read_page_bytes(int fd, page_facts& page) {
  in_stream in(fd);
  std::uint64_t hash = 14695981039346656037ULL;
  while (in.fill()) {
    const char* p = in.begin();
    for (std::size_t i = 0; i < in.available(); ++i) {
      hash = (hash ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
    }
    page.size += in.available();
    in.consume(in.available());
  }
  page.hash = hash;
  if (in.failed()) page.read_error = errno;
}

}  // namespace

const page_facts& read_page(const path_text& path) {
  auto& read = kept_to_the_end<std::unordered_map<std::string, page_facts>>();
  static const page_facts overlong{overlong_fault()};
  if (path.overlong()) return overlong;
  std::string actual = mapped_path(path.view());
  auto [at, fresh] = read.try_emplace(actual);
  page_facts& page = at->second;
  if (!fresh) return page;
  int fd = open_as_request(actual.c_str(), O_RDONLY | O_CLOEXEC, 0, page.fault);
  if (fd < 0) return page;
  read_page_bytes(fd, page);
  close_fd(fd);
  return page;
}

std::string too_long_text(std::string_view role, const file_fault& fault) {
  std::string bound = std::to_string(fault.bound >> 20) + " MiB kavrel-check reads";
  if (fault.size > fault.bound) {
    return "the " + std::string(role) + " is " + std::to_string(fault.size) + " bytes, over the " +
           bound + ": it is not checked";
  }
  if (fault.size == fault.bound) {
    return "the " + std::string(role) + " grows past the " + std::to_string(fault.size) +
           " bytes it had when opened while it is read: the rest is not checked";
  }
  return "the " + std::string(role) + " grows past the " + bound +
         " while it is read: the rest is not checked";
}

namespace {

// The pages are read after the log line is written.
bool is_page_role(std::string_view role) {
  return role == "OK page" || role == "NOT OK page";
}

std::string wall_limit() {
  return "the request program ends itself after " + std::to_string(request_wall_seconds) +
         " seconds on the clock";
}

// What a request that reads a device without end gets.
std::string endless_text(std::string_view role) {
  std::string limit = "the request program ends itself at its CPU-time limit of " +
                      std::to_string(request_cpu_seconds) + " seconds";
  if (is_page_role(role)) {
    return "the request program reads it as a file, and a device such as /dev/zero never ends, "
           "so a request that gets this " +
           std::string(role) + " writes its log line and then sends bytes without end: " + limit;
  }
  // Only a client that can match is looked up in a users file.
  std::string who = role == "users file" ? " (any client but an empty or over-long one)" : "";
  return "the request program reads it as a file, and a device such as /dev/zero never ends, "
         "so a request that reads this " +
         std::string(role) + who + " gets no reply: " + limit;
}

}  // namespace

std::string special_file_text(std::string_view kind, std::string_view role) {
  std::string text = std::string(kind) + ", not a regular file: ";
  if (kind == fifo_kind) {
    text += "the request program's open waits for a writer, so the requests that reach this " +
            std::string(role) + " hang until " + wall_limit();
  } else if (kind == socket_kind) {
    return text + "the request program cannot open it";
  } else if (kind == waiting_kind) {
    text += "the request program's reads wait on it, so the requests that read this " +
            std::string(role) + " hang";
    if (is_page_role(role)) text += " after writing their log line";
    text += " until " + wall_limit();
  } else {
    text += endless_text(role);
  }
  return text + "; kavrel-check does not read it";
}

namespace {

// Reads the tokens of the opened file into `take` until the end, a read
// error or fault.bound, which the bytes of the tokens and one separator
// each may pass by one: the last token may have none.
void take_tokens(
    int fd, std::size_t head_room,
    const std::function<void(std::string_view head, std::size_t size, std::size_t line)>& take,
    file_fault& fault) {
  in_stream in(fd);
  token_reader tokens(in, line_counting::on);
  std::string head;
  std::int64_t bytes = 0;
  while (tokens.next()) {
    std::size_t line = tokens.line();
    head.clear();
    std::size_t size = for_each_piece(tokens, [&](std::string_view piece) {
      head.append(piece.substr(0, head_room - std::min(head_room, head.size())));
    });
    bytes += static_cast<std::int64_t>(size) + 1;
    if (bytes > fault.bound + 1) {
      fault.too_long = true;  // a file that grows, or one that never ends
      break;
    }
    take(head, size, line);
  }
  if (in.failed()) fault.error = errno;
}

}  // namespace

file_fault read_tokens(
    const char* path, std::size_t head_room,
    const std::function<void(std::string_view head, std::size_t size, std::size_t line)>& take,
    users_file_bounds bounds) {
  file_fault fault;
  int fd = open_checked(path, fault, bounds.at_open);
  if (fd < 0) return fault;
  fault.bound = std::max(bounds.while_read, fault.size);
  take_tokens(fd, head_room, take, fault);
  close_fd(fd);
  return fault;
}

}  // namespace kavrel::check
