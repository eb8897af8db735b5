// What the request program meets when it opens a file of a rule and reads
// from it: a directory opens, and only the read fails.
#pragma once

#include "base/rooms.hpp"

namespace kavrel::check {

struct file_fault {
  bool opened = false;
  int error = 0;  // of the open, or of the first read; 0 when both work
};

file_fault probe_file(const path_text& path);

}  // namespace kavrel::check
