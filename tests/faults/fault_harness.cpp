/*
 * Builds a site on disk and runs the program against it with pipes or unusual descriptors as its
 * standard streams. A process opens the input, an output pipe and an error file, starts the
 * program, then closes its own copies of the program's ends so that each side can see the other
 * finish. The test writes the body, closes the input, reads the reply and waits for the exit
 * status. A descriptor or pid of -1 means there is none, which lets the destructor clean up after
 * any of these steps.
 */
#include "faults/fault_harness.hpp"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel_test {

namespace {

// F_SETFL replaces the status flags, so the present ones are read first and kept. The flag belongs
// to the open pipe end and survives dup2 into the program, while the other end stays blocking.
void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  check(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl");
}

// The descriptor the program reads as standard input, and the test's end
// of it when it is a pipe.
struct input_ends {
  int program = -1;
  // Stays -1 for every kind but the two pipes, as there is nothing for the test to write to.
  int test = -1;
};

input_ends open_input(input_kind kind, const temp_dir& scratch) {
  input_ends ends;
  switch (kind) {
    case input_kind::pipe:
    case input_kind::nonblocking: {
      int fds[2];
      // Close-on-exec keeps these descriptors out of every program started meanwhile. A stray copy
      // of the write end would keep the reader from ever seeing the end of its input. The dup2
      // copies made at the start do not carry the flag.
      check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      if (kind == input_kind::nonblocking) set_nonblocking(fds[0]);
      ends = {fds[0], fds[1]};
      break;
    }
    case input_kind::write_only:
      ends.program =
          open((scratch.path() + "/input").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      check(ends.program >= 0, "open write-only input");
      break;
    case input_kind::directory:
      ends.program = open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      check(ends.program >= 0, "open directory input");
      break;
    case input_kind::closed:
      break;
  }
  return ends;
}

// Starts the program with `in` (none when -1), `out` and `err` as its
// standard streams. posix_spawn is much cheaper than fork for a large test
// process, as under the sanitizers.
pid_t spawn_program(std::vector<std::string> env, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    // The test's own standard input would otherwise be inherited. With 0 free, the first file the
    // program opens can get that number.
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<std::string> argv_texts{program_path()};
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, so it is stored there for the
  // check below.
  errno = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  check(errno == 0, "posix_spawn");
  return pid;
}

}  // namespace

site::site(const std::string& users, const std::string& ok_page, const std::string& not_ok_page)
    : ok_page_(ok_page), not_ok_page_(not_ok_page) {
  dir_.write("users", users);
  dir_.write("ok.html", ok_page);
  dir_.write("not_ok.html", not_ok_page);
  set_start_up_file("k " + path("users") + " " + path("ok.html") + " " + path("not_ok.html") +
                    "\n");
  dir_.write("dormast/log/.keep", "");
  accept_home(home());
}

void site::set_start_up_file(const std::string& contents) const {
  dir_.write("dormast/conf/kavrel.ini", contents);
}

std::string site::body(const std::string& key) const {
  return "Home=" + home() + "&Key=" + key;
}

std::vector<std::string> site::env(const std::string& body, const std::string& addr) const {
  return {"CONTENT_TYPE=application/x-www-form-urlencoded",
          "CONTENT_LENGTH=" + std::to_string(body.size()), "REMOTE_ADDR=" + addr};
}

std::string site::log() const {
  return read_file(path("dormast/log/kavrel.log"));
}

// A last line without a line end is returned like a whole one; tests that care must look at log().
std::vector<std::string> site::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(log());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string site::ok_reply() const {
  return header() + ok_page_;
}
std::string site::not_ok_reply() const {
  return header() + not_ok_page_;
}

process::process(const std::vector<std::string>& env, input_kind input, bool nonblocking_output) {
  // Writing to a program that has ended then fails with EPIPE, which write_in turns into false,
  // instead of killing the test. The setting holds for the whole test process, and the started
  // program inherits it.
  signal(SIGPIPE, SIG_IGN);
  input_ends in = open_input(input, err_dir_);
  int out[2];
  check(pipe2(out, O_CLOEXEC) == 0, "pipe");
  if (nonblocking_output) set_nonblocking(out[1]);
  int err =
      open((err_dir_.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(err >= 0, "open err");
  pid_ = spawn_program(env, in.program, out[1], err);
  // While the test held the read end of the input, writes would never fail with EPIPE; while it
  // held out[1], read_out would never meet the end of the reply.
  if (in.program >= 0) close(in.program);
  close(out[1]);
  close(err);
  in_ = in.test;
  out_ = out[0];
}

process::~process() {
  close_in();
  close_out();
  // After wait() the pid is -1, so a process already collected is not signalled. Otherwise waitpid
  // collects the killed one, leaving no zombie.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// A pipe may take only part of the bytes, so the loop goes on from what was sent. It blocks while
// the pipe is full and the program does not read.
bool process::write_in(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = write(in_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return false;
    check(n > 0, "write to the program");
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Closing is what ends the body for a program that reads to the end. The -1 makes a second call
// harmless.
void process::close_in() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void process::close_out() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

std::string process::read_out(std::size_t count) {
  std::string got(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    ssize_t n = read(out_, got.data() + have, count - have);
    if (n < 0 && errno == EINTR) continue;
    check(n >= 0, "read from the program");
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  got.resize(have);
  return got;
}

// An empty part comes only at the end of the output, so 70000 bytes arrive as 65536, 4464 and then
// none. This blocks until the program closes its output.
std::string process::read_rest_of_out() {
  std::string all;
  for (std::string part; !(part = read_out(65536)).empty();) all += part;
  return all;
}

void process::wait_until_signals_caught() const {
  wait_for_signal_handlers(pid_);
}

// Call it before wait(), which sets pid_ to -1, a value that kill takes as every process it may
// signal.
void process::interrupt() const {
  kill(pid_, SIGINT);
  kill(pid_, SIGTERM);
}

int process::wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) check(errno == EINTR, "waitpid");
  pid_ = -1;
  // A program ended by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Complete only after wait(), since a running program may still add to the file.
std::string process::err() const {
  return err_dir_.read("err");
}

}  // namespace kavrel_test
