// kavrel-check: the opens of the core's lookup and matching, which run in
// kavrel-check as in the request program, made to follow the file-opening
// policy: what the request program would wait on or read without end is
// refused and noted, never opened.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::check {

// The open the core's calls go through: files open as for open_checked
// (the map followed), so that the core never waits or reads without end;
// each file refused so (ENXIO) is added to refused_files(). While a
// devices_open_at_once lives, a device the request program opens at once
// opens as an empty file instead.
int guarded_open(const char* path, int flags, mode_t mode);

struct refused_file {
  std::string path;  // as the core gave it
  std::string_view kind;
};

// The files the core's opens were refused, in order, until cleared.
std::vector<refused_file>& refused_files();

// While one lives, the core's opens go through guarded_open; the open in
// use before is put back when it ends.
class core_opens_guarded {
 public:
  core_opens_guarded();
  ~core_opens_guarded();
  core_opens_guarded(const core_opens_guarded&) = delete;
  core_opens_guarded& operator=(const core_opens_guarded&) = delete;

 private:
  int (*before_)(const char* path, int flags, mode_t mode);
};

// While one lives, a device that the request program opens at once, and
// reads without end or waits on, opens for the core as an empty file
// (/dev/null): for the lookup, which opens the files of a rule and closes
// them unread. A FIFO, whose open itself waits, is still refused.
class devices_open_at_once {
 public:
  devices_open_at_once();
  ~devices_open_at_once();
  devices_open_at_once(const devices_open_at_once&) = delete;
  devices_open_at_once& operator=(const devices_open_at_once&) = delete;

 private:
  bool before_;
};

}  // namespace kavrel::check
