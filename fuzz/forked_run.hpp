// Runs the program, which ends its process, in forked children: each
// child's exit is caught, its status handed back, and the coverage it
// reached added to the fuzzer's, so that libFuzzer sees what the child did.
//
// The children come from a server process forked at the first run, while
// the fuzzer is still small: forking the grown fuzzer under the sanitizers
// costs about ten times as much.
//
// How a child ends. The program ends every run itself, through
// base/process's end_process() and so through exit(); the child ends there
// too, and nowhere else. The one thing added is an exit handler that the
// child registers before it runs the program: being the last registered,
// it runs first, hands the status and the child's coverage to the fuzzer
// and ends the child with _exit(), so that the exit handlers the child
// inherited from libFuzzer (which would take any exit for a finding of the
// input the server was forked with) never run in it. For the same reason
// the child drops the sanitizers' death callback and libFuzzer's SIGABRT
// and SIGILL handlers: a fault of a child is reported by the fuzzer, which
// knows the input. Nothing else of libFuzzer is touched.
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
// same `run` serves every call: the first one starts the server, unless
// start_child_server() did.
child_end run_in_child(void (*run)(std::string_view message), std::string_view message);

// Starts the server for `run` now. Each fork copies the page tables of the
// server, which under the sanitizers grow with everything the process has
// touched; started from LLVMFuzzerInitialize, before libFuzzer reads the
// corpus, the server is smallest and a fork cheapest. Whatever the children
// share with the fuzzer (the private directory, the standard streams) must
// exist by then.
void start_child_server(void (*run)(std::string_view message));

}  // namespace kavrel_fuzz
