// Core code that ends the process or writes the reply, run in a child of
// the test process whose standard output is captured.
#pragma once

#include <functional>
#include <string>

namespace kavrel_test {

struct child_result {
  std::string out;
  int status;  // exit status, or -1 when a signal ended the child
};

// Runs `body` in a forked child with standard output going to a memory
// file; the child ends through the program's end_process(0) unless `body`
// ends it, so that reply_out is written out either way.
child_result run_in_child(const std::function<void()>& body);

}  // namespace kavrel_test
