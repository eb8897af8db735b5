// Pieces for the fault and load tests: a site with one accepted home and
// one rule, and the request program started with its standard streams in
// the test's hands, so that bodies can be fed slowly, replies read slowly
// or not at all, and signals sent in between.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/harness.hpp"

namespace kavrel_test {

// An accepted home holding a start-up file with the one rule "k", its users
// file, its OK and NOT OK pages and an empty log directory.
class site {
 public:
  explicit site(const std::string& users = "10.0.0.1\n", const std::string& ok_page = "<P>OK</P>\n",
                const std::string& not_ok_page = "<P>NOT OK</P>\n");

  const temp_dir& dir() const { return dir_; }
  const std::string& home() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }

  // Replaces the start-up file.
  void set_start_up_file(const std::string& contents) const;
  // The body of a request for `key` below this home.
  std::string body(const std::string& key = "k") const;
  // The environment of a form submission of `body` from `addr`.
  std::vector<std::string> env(const std::string& body, const std::string& addr = "10.0.0.1") const;
  // The access log, empty when there is none.
  std::string log() const;
  std::vector<std::string> log_lines() const;

  std::string ok_reply() const;
  std::string not_ok_reply() const;

 private:
  temp_dir dir_;
  std::string ok_page_;
  std::string not_ok_page_;
};

// How a started program gets its standard input.
enum class input_kind {
  pipe,         // a pipe the test writes through in()
  nonblocking,  // the same pipe, non-blocking on the program's side too
  write_only,   // a file opened for writing only: reading fails with EBADF
  directory,    // a directory: reading fails with EISDIR
  closed,       // no descriptor 0 at all
};

// The request program, started without arguments. Its standard output is a
// pipe read through out(); its standard error goes to a file. A program
// still running when this is destroyed is killed.
class process {
 public:
  process(const std::vector<std::string>& env, input_kind input = input_kind::pipe,
          bool nonblocking_output = false);
  ~process();
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  pid_t pid() const { return pid_; }
  int in() const { return in_; }
  int out() const { return out_; }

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
  void wait_until_signals_caught() const;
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
  temp_dir err_dir_;
};

// A text of `size` bytes made of `fill`.
inline std::string bytes_of(std::size_t size, char fill = 'a') {
  return std::string(size, fill);
}

}  // namespace kavrel_test
