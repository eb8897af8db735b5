// The program's entry: the version run, the rejected run and the request run.
#pragma once

namespace kavrel {

// Runs the program for one command line and ends the process.
// `homes_file` is the accepted homes file fixed when the program was built.
[[noreturn]] void run_kavrel(int argc, char** argv, const char* homes_file);

}  // namespace kavrel
