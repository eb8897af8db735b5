// Runs the programs under test as a web server does: a cleared
// environment, the body on standard input, and standard output, standard
// error and the exit status taken whole. Every program is started with
// posix_spawn, which stays cheap however large the test process grows.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "harness/files.hpp"

namespace kavrel_test {

// The request program, which reads its accepted homes from
// accepted_homes_file(), and kavrel-check, built with the installed
// program's accepted homes file built_in_homes_file().
std::string program_path();
std::string accepted_homes_file();
std::string check_program_path();
std::string built_in_homes_file();

// Adds `home` to the accepted homes of the request program under test.
void accept_home(const std::string& home);

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// A resource limit set on the program before it starts, soft and hard
// alike.
struct resource_limit {
  int resource;  // RLIMIT_...
  unsigned long value;
};

struct run_options {
  std::vector<std::string> args{};  // after the program's own path
  std::vector<std::string> env{};   // NAME=value; nothing else is set
  std::string body{};               // written to standard input, then closed
  std::string cwd{};                // working directory, when not empty
  std::vector<resource_limit> limits{};
};

run_result run_program(const std::string& path, const run_options& options);
inline run_result run_kavrel(const run_options& options) {
  return run_program(program_path(), options);
}

// Waits until the process catches SIGINT and SIGTERM, as the program does
// from its first step; signals sent earlier would find the defaults.
void wait_for_signal_handlers(pid_t pid);

// How a started program gets its standard input.
enum class input_kind {
  pipe,         // a pipe the test writes through write_in()
  nonblocking,  // the same pipe, non-blocking on the program's side too
  write_only,   // a file opened for writing only: reading fails with EBADF
  directory,    // a directory: reading fails with EISDIR
  closed,       // no descriptor 0 at all
};

// The request program, started with its standard streams in the test's
// hands, so that bodies can be fed slowly, replies read slowly or not at
// all, and signals sent in between (options.body is not used). Its standard
// output is a pipe read through read_out(); its standard error goes to a
// file. A program still running when this is destroyed is killed.
class process {
 public:
  explicit process(const run_options& options, input_kind input = input_kind::pipe,
                   bool nonblocking_output = false);
  ~process();
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to standard input; false when the program has
  // stopped reading.
  bool write_in(const std::string& bytes);
  void close_in();
  void close_out();
  // Reads up to `count` bytes of the reply; fewer only at its end.
  std::string read_out(std::size_t count);
  std::string read_rest_of_out();

  // Waits until the program catches SIGINT and SIGTERM itself, so that a
  // signal sent from then on tests its handling rather than its start-up.
  void wait_until_signals_caught() const { wait_for_signal_handlers(pid_); }
  // Sends SIGINT and then SIGTERM.
  void interrupt() const;

  // Waits for the end; the exit status, or 128 + the number of the signal
  // that ended it.
  int wait();
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  temp_dir scratch_;
};

// The zero-terminated argument array of `texts`, which must outlive it.
std::vector<char*> c_strings(std::vector<std::string>& texts);

}  // namespace kavrel_test
