// kavrel-check: the file-opening policy: files are opened as the request
// program opens them; what would block or never end is refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rooms.hpp"

namespace kavrel::check {

// kavrel-check reads at most this much of a start-up file or an accepted
// homes file; a longer one (or an endless one) is an error and is not
// checked.
inline constexpr std::int64_t max_config_bytes = 64 << 20;

// A users file is read whole, as the request program streams it, up to
// this size: the index of its patterns places a byte of them by 31 bits.
inline constexpr std::int64_t max_users_file_bytes = std::int64_t{2047} << 20;

// A head room that keeps every token of a users file whole.
inline constexpr std::size_t whole_users_token = static_cast<std::size_t>(max_users_file_bytes);

// What is read of a users file: one over `at_open` bytes when it is opened
// is not read at all; one that grows while it is read is read up to its
// size at the open, or up to `while_read` bytes when that is more, so the
// room its check takes stays a multiple of what the file was.
struct users_file_bounds {
  std::int64_t at_open = max_users_file_bytes;
  std::int64_t while_read = max_config_bytes;
};

// What opening a file met, before any byte is read.
struct file_fault {
  int error = 0;          // errno of the open or the first read
  bool opened = false;    // the request program's open works (a directory opens)
  std::string_view kind;  // set when not opened for what the file is: "a FIFO", ...
  bool too_long = false;  // over the bound of its kind of file, at the open or later
  std::int64_t size = 0;  // of a regular file
  std::int64_t bound = max_config_bytes;  // what is read at most
};

// Opens a file as the request program does, unless the request program
// would wait on it (a FIFO, a device whose reads wait) or read it without
// end (a device that yields bytes, such as /dev/zero), or it is longer
// than max_bytes: -1 then, and `fault` says why. A device that ends at
// once (/dev/null) is an empty file, as the request program reads it.
int open_checked(const char* path, file_fault& fault, std::int64_t max_bytes = max_config_bytes);

// Opens `path` itself (no map followed) with `flags` and `mode` as the
// request program would, unless the request program would wait on it or
// read it without end: -1 then, with fault.kind set, or with fault.error
// when the open fails.
int open_as_request(const char* path, int flags, mode_t mode, file_fault& fault);

// Whether the fault is a file kavrel-check does not open or read because
// the request program would wait on it or read it without end.
bool is_refusal(const file_fault& fault);

// Whether the fault is a refused device: the request program's open of it
// returns at once, and only its reads never end or wait.
bool opens_at_once(const file_fault& fault);
bool opens_at_once(std::string_view kind);

// The errno with which the request program's opening of the log at
// `path` for appending fails, 0 when it works: tried without writing and
// without creating it (a missing log is created when its folder takes
// it, and so is the missing file a link names, where the request
// program's confinement lets it). 0 for a FIFO, whose open waits for a
// reader rather than fail.
int append_error(const std::string& path);

// Whether the request program may create `created`, the file that a
// missing log at `path` makes (created_file): where it confines itself
// with Landlock, it makes files only at or below the log's own folder, so
// a link to a file elsewhere that does not exist yet is refused (EACCES).
bool confinement_creates(const std::string& path, const std::string& created);

// The folder a file at `path` is created in.
std::string folder_of(const std::string& path);

// The file that opening `path` with O_CREAT makes when there is none: the
// last name of the chain of links that begins at `path`, or `path`
// itself when it is no link.
std::string created_file(const std::string& path);

// Whether opening and reading the first byte of the file works, as a page
// is sent; once for each file.
file_fault probe_file(const path_text& path);

// What sending a page file gives, read to its end as send_page_file reads
// it.
struct page_facts {
  file_fault fault;
  std::uint64_t size = 0;  // of the bytes sent
  std::uint64_t hash = 0;  // of the bytes sent
  int read_error = 0;      // of a read that failed part-way: the reply ends there, status 255
};

// The page read once for each file (the map followed or not).
const page_facts& read_page(const path_text& path);

// Why a configuration file over its bound (fault.bound), or one that grows
// past it while it is read, is not checked; `role` as "users file".
std::string too_long_text(std::string_view role, const file_fault& fault);

// What the request program does with a file that is not a regular file,
// in the role given ("users file", "start-up file", "OK page", ...).
std::string special_file_text(std::string_view kind, std::string_view role);

// Reads the tokens of a users file, calling `take` with each token (up to
// its first zero byte, the first `head_room` bytes at most), its full size
// and its line, within `bounds`. The result tells a failed open or read,
// and a file over the bounds (too_long, with the bound met).
file_fault read_tokens(
    const char* path, std::size_t head_room,
    const std::function<void(std::string_view head, std::size_t size, std::size_t line)>& take,
    users_file_bounds bounds = {});

}  // namespace kavrel::check
