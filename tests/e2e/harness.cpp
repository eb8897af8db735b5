/*
 * Runs a program in a child process with a pipe on each standard stream, and supplies the files,
 * directories and page texts that tests need around such a run. The parent forks, closes the
 * child's pipe ends, moves bytes until both outputs reach end of file, and only then reaps the
 * child. Input comes either from the body, within the same poll loop, or from a feeder on a thread
 * of its own. Failed system calls in the parent are mostly thrown through check, while the child
 * can report its own only as an exit status.
 */
#include "e2e/harness.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel_test {

std::string program_path() {
  return KAVREL_TEST_PROGRAM;
}
std::string accepted_homes_file() {
  return KAVREL_TEST_HOMES_FILE;
}

// errno is read here, so nothing may change it between the failed call and this one.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  // The pointers lead into the strings themselves, so the vector must not grow or change while the
  // array is in use.
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

namespace {

// Never returns into the test process's code: _exit skips the exit handlers and stream buffers
// copied by fork. Status 120 means the directory change failed, 122 a limit, 121 the exec.
[[noreturn]] void exec_child(const std::string& path, const run_options& o, int in, int out,
                             int err) {
  // The pipe ends are close-on-exec but their dup2 copies are not, so the new program keeps only
  // 0, 1 and 2 of them.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(120);
  std::vector<std::string> argv_texts{path};
  argv_texts.insert(argv_texts.end(), o.args.begin(), o.args.end());
  std::vector<std::string> env_texts = o.env;
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envp = c_strings(env_texts);
  // Last, so that a small stack limit meets only the new program.
  for (const resource_limit& l : o.limits) {
    rlimit value{l.value, l.value};
    if (setrlimit(l.resource, &value) != 0) _exit(122);
  }
  execve(path.c_str(), argv.data(), envp.data());
  _exit(121);
}

// Feeds the body and drains both outputs until the child closes them.
void pump(int in, int out, int err, const std::string& body, run_result& result) {
  std::size_t sent = 0;
  // Without a body the input is closed at once, so that the child reads end of file. An `in` of -1
  // means that a feeder owns the input.
  if (in >= 0 && body.empty()) {
    close(in);
    in = -1;
  }
  while (out >= 0 || err >= 0) {
    // poll skips negative descriptors and reports no events for them, so a closed end can keep its
    // slot.
    pollfd fds[3] = {{in, POLLOUT, 0}, {out, POLLIN, 0}, {err, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    // Any event counts, not just POLLOUT: once the child has closed its input, the write fails and
    // the end is closed here.
    if (in >= 0 && fds[0].revents) {
      ssize_t n = write(in, body.data() + sent, body.size() - sent);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 || sent == body.size()) {
        close(in);
        in = -1;
      }
    }
    int* ends[2] = {&out, &err};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (*ends[i] < 0 || !fds[i + 1].revents) continue;
      char buf[65536];
      ssize_t n = read(*ends[i], buf, sizeof buf);
      // A hang-up also leads to a read, so bytes still in the pipe are taken before the zero that
      // closes this end.
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(*ends[i]);
        *ends[i] = -1;
      }
    }
  }
  if (in >= 0) close(in);
}

// A result other than zero would stop the nftw walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

}  // namespace

run_result run_program(const std::string& path, const run_options& options) {
  return run_program_fed(path, options, nullptr);
}

run_result run_program_fed(const std::string& path, const run_options& options,
                           const feeder& feed) {
  // Writing to a child that no longer reads must fail with EPIPE instead of killing the test
  // process. The ignored signal is inherited through fork and exec.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) exec_child(path, options, in[0], out[1], err[1]);
  // While the parent held these write ends, the outputs would never reach end of file and pump
  // would not return.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run_result result;
  if (feed) {
    std::thread feeding(feed, pid, in[1]);
    pump(-1, out[0], err[0], "", result);
    // Joined before waitpid, so the pid given to the feeder cannot pass to another process while
    // it is in use.
    feeding.join();
  } else {
    pump(in[1], out[0], err[0], options.body, result);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) check(errno == EINTR, "waitpid");
  // An exit status is kept as it is; death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void wait_for_signal_handlers(pid_t pid) {
  // Signal n is bit n - 1 of the mask: SIGINT (2) and SIGTERM (15) make 0x4002.
  const unsigned long wanted = (1ul << (SIGINT - 1)) | (1ul << (SIGTERM - 1));
  for (int tries = 0; tries < 10000; ++tries) {
    // Opened anew on each try to get the current state. For a process that is gone there are no
    // lines to read, and the tries run out after ten seconds or more.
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

temp_dir::temp_dir() {
  std::string pattern = "/tmp/kavrel-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern is the real path afterwards.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // FTW_DEPTH visits a directory after its contents, when it can be removed; FTW_PHYS removes
  // symbolic links themselves and does not follow them.
  nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string temp_dir::write(const std::string& relative, const std::string& contents) const {
  std::string full = path_ + "/" + relative;
  // Starts behind the directory's own path: for a/b/c it makes a, then a/b. A directory that
  // already exists is no error.
  for (std::size_t slash = full.find('/', path_.size() + 1); slash != std::string::npos;
       slash = full.find('/', slash + 1)) {
    mkdir(full.substr(0, slash).c_str(), 0755);
  }
  write_file(full, contents);
  return full;
}

std::string temp_dir::read(const std::string& relative) const {
  return read_file(path_ + "/" + relative);
}

bool temp_dir::exists(const std::string& relative) const {
  return access((path_ + "/" + relative).c_str(), F_OK) == 0;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as empty; use temp_dir::exists to tell the two apart.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  check(out.good(), "write");
}

void accept_home(const std::string& home) {
  // Appending the whole line with one write keeps entries added by tests running at the same time
  // from overwriting each other.
  int fd = open(accepted_homes_file().c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  check(fd >= 0, "open accepted homes");
  std::string line = home + "\n";
  check(write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()), "write");
  close(fd);
}

std::string header() {
  return "Content-type: text/html\n\n";
}

// Both texts go in unescaped, and the message must bring its own line ends.
std::string error_page(const std::string& heading, const std::string& message) {
  return header() +
         "<!DOCTYPE HTML Public \"-//W30//DTD W3 HTML 3.0//EN\" -->\n"
         "<HTML>\n<HEAD>\n<TITLE>KAVREL</TITLE>\n</HEAD>\n<BODY>\n<H1>" +
         heading + "</H1>\n<P><B><BIG>\n" + message + "</BIG></B></P>\n</BODY>\n</HTML>\n\n";
}

}  // namespace kavrel_test
