/*
 * Runs programs as child processes and collects their output, in one of two ways that share spawn
 * and wait_for_end. run_program does a whole run in one call: it makes the pipes, starts the
 * child, feeds and drains it in pump and then reaps it. process keeps the test's pipe ends and the
 * pid as members, so a test can write, read, signal and wait in its own order. In both, the test
 * closes its copies of the child's ends right after the start, because an output pipe reports its
 * end only when no writer is left.
 */
#include "harness/runner.hpp"

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel_test {

std::string program_path() {
  return KAVREL_TEST_PROGRAM;
}
std::string accepted_homes_file() {
  return KAVREL_TEST_HOMES_FILE;
}
std::string check_program_path() {
  return KAVREL_CHECK_PROGRAM;
}
std::string built_in_homes_file() {
  return KAVREL_BUILT_IN_HOMES_FILE;
}

// O_APPEND keeps the homes accepted earlier, and O_CREAT lets the first call make the file.
void accept_home(const std::string& home) {
  int fd = open(accepted_homes_file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  check(fd >= 0, "open accepted homes");
  std::string line = home + "\n";
  check(write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()), "write");
  close(fd);
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

namespace {

// Starts `path` with `in` (none when -1), `out` and `err` as its standard
// streams.
pid_t spawn(const std::string& path, const run_options& o, int in, int out, int err) {
  // With SIGPIPE ignored, writing to a program that has stopped reading fails with EPIPE, which
  // pump and process::write_in handle, instead of ending the test process.
  signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // The change of directory happens in the child only; the test process stays where it is.
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
  // A run with limits starts with_limits, which sets them and runs the
  // program, so that they meet only the program.
  std::vector<std::string> argv_texts;
  // A limit of resource 7 and value 64 gives the helper's path, then 7 64 -- and then the
  // program's path and arguments.
  if (!o.limits.empty()) {
    argv_texts.push_back(KAVREL_WITH_LIMITS);
    for (const resource_limit& l : o.limits) {
      argv_texts.push_back(std::to_string(l.resource));
      argv_texts.push_back(std::to_string(l.value));
    }
    argv_texts.push_back("--");
  }
  argv_texts.push_back(path);
  argv_texts.insert(argv_texts.end(), o.args.begin(), o.args.end());
  std::vector<std::string> env_texts = o.env;
  // The pointers lead into argv_texts and env_texts, so neither vector may change from here until
  // the spawn.
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env_texts);
  pid_t pid = -1;
  // posix_spawn returns its error number and need not set errno, so the result is stored there for
  // the check.
  errno = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  check(errno == 0, "posix_spawn");
  return pid;
}

// The exit status, or 128 + the number of the signal that ended it.
int wait_for_end(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) check(errno == EINTR, "waitpid");
  // An exit with status 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The -1 marks the end as closed, which makes a second call harmless and lets pump's loop see
// which ends remain.
void close_end(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Feeds the body and drains both outputs until the child closes them.
void pump(int in, int out, int err, const std::string& body, run_result& result) {
  std::size_t sent = 0;
  if (body.empty()) close_end(in);
  // The loop ends with the outputs, not with the body, since a program may finish without reading
  // all its input.
  while (out >= 0 || err >= 0) {
    // poll skips negative descriptors and leaves their revents at 0, so ends already closed need
    // no separate handling.
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    if (in >= 0 && fds[0].revents) {
      ssize_t n = write(in, body.data() + sent, body.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      // A failed write only stops the feeding; the outputs are still drained, so the reply of a
      // program that ignores its body is kept.
      if (n < 0 || sent == body.size()) close_end(in);
    }
    int* ends[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up without data leads to a read of 0 bytes,
      // which closes the end.
      if (*ends[i] < 0 || !fds[i + 1].revents) continue;
      char buf[65536];
      ssize_t n = read(*ends[i], buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close_end(*ends[i]);
      }
    }
  }
  close_end(in);
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  check(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl");
}

// The descriptor the program reads as standard input, and the test's end
// of it when it is a pipe.
struct input_ends {
  int program = -1;
  int test = -1;
};

input_ends open_input(input_kind kind, const temp_dir& scratch) {
  input_ends ends;
  switch (kind) {
    case input_kind::pipe:
    case input_kind::nonblocking: {
      int fds[2];
      check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
      // Only the program's end becomes non-blocking; the test's writes still block.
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

}  // namespace

run_result run_program(const std::string& path, const run_options& options) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the test's ends out of the child. A child holding the write end of its own
  // input would never see that input end.
  check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  pid_t pid = spawn(path, options, in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run_result result;
  // pump closes the three ends it is given, so they must not be used afterwards.
  pump(in[1], out[0], err[0], options.body, result);
  result.status = wait_for_end(pid);
  return result;
}

void wait_for_signal_handlers(pid_t pid) {
  // SigCgt holds signal n at bit n - 1: SIGINT (2) and SIGTERM (15) give the mask 0x4002, and both
  // bits must be set.
  const unsigned long wanted = (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1));
  // With a pause of 1 ms after each try, this gives up after roughly ten seconds or more.
  for (int tries = 0; tries < 10000; ++tries) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0 &&
          (std::stoul(line.substr(7), nullptr, 16) & wanted) == wanted) {
        return;
      }
    }
    usleep(1000);
  }
  throw std::runtime_error("the program never installed its signal handlers");
}

process::process(const run_options& options, input_kind input, bool nonblocking_output) {
  input_ends in = open_input(input, scratch_);
  int out[2];
  check(pipe2(out, O_CLOEXEC) == 0, "pipe");
  if (nonblocking_output) set_nonblocking(out[1]);
  // Standard error goes to a file because nobody drains it during the run, and a full pipe would
  // block the program.
  int err =
      open((scratch_.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(err >= 0, "open err");
  pid_ = spawn(program_path(), options, in.program, out[1], err);
  if (in.program >= 0) close(in.program);
  close(out[1]);
  close(err);
  in_ = in.test;
  out_ = out[0];
}

// wait() leaves pid_ at -1, so a program already reaped is not signalled again. The body runs
// before scratch_ is destroyed, so the program has ended before its directory goes.
process::~process() {
  close_in();
  close_out();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// A write may take only part of the bytes, so the loop goes on from `sent`; a false return may
// follow a partial write.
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

void process::close_in() {
  close_end(in_);
}

void process::close_out() {
  close_end(out_);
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

std::string process::read_rest_of_out() {
  std::string all;
  // read_out returns an empty text only at the end of the output, so this blocks until the last
  // writer has closed it.
  for (std::string part; !(part = read_out(65536)).empty();) all += part;
  return all;
}

void process::interrupt() const {
  kill(pid_, SIGINT);
  kill(pid_, SIGTERM);
}

int process::wait() {
  int status = wait_for_end(pid_);
  pid_ = -1;
  return status;
}

std::string process::err() const {
  return scratch_.read("err");
}

}  // namespace kavrel_test
