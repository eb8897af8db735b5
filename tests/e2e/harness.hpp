// Runs the real program as a web server does: a cleared environment, the
// body on standard input, and standard output, standard error and the exit
// status taken whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kavrel_test {

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// A resource limit set in the child before the exec, soft and hard alike.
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

// Throws, naming `what` and errno, unless `ok`.
void check(bool ok, const char* what);

// The zero-terminated argument array of `texts`, which must outlive it.
std::vector<char*> c_strings(std::vector<std::string>& texts);

// Path of the request program that reads its accepted homes from
// accepted_homes_file().
std::string program_path();
std::string accepted_homes_file();

run_result run_program(const std::string& path, const run_options& options);

// Like run_program, but `feed` writes standard input itself (options.body
// is not used) while the outputs are read; it is given the child's pid and
// the write end of its standard input, which it must close.
using feeder = std::function<void(pid_t pid, int stdin_fd)>;
run_result run_program_fed(const std::string& path, const run_options& options, const feeder& feed);
inline run_result run_kavrel(const run_options& options) {
  return run_program(program_path(), options);
}

// Waits until the process catches SIGINT and SIGTERM, as the program does
// from its first step; signals sent earlier would find the defaults.
void wait_for_signal_handlers(pid_t pid);

// A temporary directory, removed with all it holds.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file below the directory, making the directories it needs.
  std::string write(const std::string& relative, const std::string& contents) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

// Adds `home` to the accepted homes of the program under test.
void accept_home(const std::string& home);

// The reply header and the error page of `heading` with its message lines.
std::string header();
std::string error_page(const std::string& heading, const std::string& message);

}  // namespace kavrel_test
