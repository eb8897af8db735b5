// Runs the program, which ends its process, in forked children: each
// child's exit is caught, its status handed back, and the coverage it
// reached added to the fuzzer's, so that libFuzzer sees what the child did.
//
// The children come from a server process forked at the first run, while
// the fuzzer is still small: forking the grown fuzzer under the sanitizers
// costs about ten times as much.
#pragma once

#include <string>
#include <string_view>

namespace kavrel_fuzz {

struct child_end {
  bool exited;      // through exit(), with `status`
  int status;       // 0 to 255
  std::string how;  // for a child that did not exit: what ended it
};

// Calls `run` in a new child with `message` (at most 1 MiB) and waits for
// it. `run` must end through exit(); a return is taken for a fault. The
// same `run` serves every call: the first one starts the server.
child_end run_in_child(void (*run)(std::string_view message), std::string_view message);

}  // namespace kavrel_fuzz
