// A whole run of the program, from the command line, the CGI variables, the
// body and the files of a site to the reply, the exit status and the access
// log, held against request_model.hpp.
//
// Each run is a forked child, as the program ends its process. The site is
// a private directory made for this process: the accepted homes file, the
// start-up file, the log and the pages lie in it, the child works in it,
// and the system call seam refuses every path that leads outside it. So no
// run ever opens /dormast (the start-up file of an empty or unaccepted
// Home, which the model expects to be missing) or any other file of the
// host.
//
// The input's layout is fuzz_input below, with the rooms of its texts in
// text_rooms. "@@" in the accepted homes file, the start-up file and the
// body stands for the site's directory.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/sys.hpp"
#include "driver/entry.hpp"
#include "forked_run.hpp"
#include "fuzz_support.hpp"
#include "request_model.hpp"

namespace {

using kavrel_fuzz::require;
namespace model = kavrel_fuzz::model;
namespace fs = std::filesystem;

// The private directory of this process, removed when it ends.
const std::string& site_dir() {
  // Never destroyed, as the exit handler that removes the directory needs it.
  static const std::string& dir = *[] {
    // Memory-backed where there is such a place: every run lays the site out afresh.
    const char* tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || *tmp == '\0') tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(tmp) + "/kavrel-request-fuzz.XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "a private directory can be made");
    return new std::string(fs::canonical(pattern).string());
  }();
  static const bool removed_at_end = [] {
    kavrel_fuzz::at_broken_property([] { fs::remove_all(dir); });
    return std::atexit([] { fs::remove_all(dir); }) == 0;
  }();
  require(removed_at_end, "the private directory is removed at the end");
  return dir;
}

std::string with_dir(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "@@") {
      out += site_dir();
      ++at;
    } else {
      out += text[at];
    }
  }
  return out;
}

std::string up_to_zero(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

// The input, front to back: two bytes of choices, the texts of text_rooms
// in their order, a byte for a file-size limit, a byte counting files and
// each file, then the body. Each text has its length in front of it (one
// byte, two for a room above 255) and takes at most its room.
struct fuzz_input {
  // Bits 0-1 CONTENT_TYPE: unset, the form type, its text, the form type;
  // bits 2-3 CONTENT_LENGTH: unset, the body's length, its text, the body's
  // length; bit 4 REMOTE_HOST set, bit 5 REMOTE_ADDR set; bits 6-7 the
  // command line: none, none, the argument, the argument and "-v".
  std::uint8_t choices = 0;
  // Bit 0 a start-up file, bit 1 the log's directory, bit 2 a log with
  // earlier lines, bit 3 an accepted homes file, bits 4-6 the most bytes
  // of every read (0 for no limit), bit 7 a signal before every read.
  std::uint8_t site = 0;
  enum text {
    content_type,
    content_length,
    remote_host,
    remote_addr,
    argument,
    homes,
    start_up,
    earlier_log,
    text_count
  };
  std::string_view texts[text_count];
  // A file-size limit on the run, 0 for none; the log is then nearly full.
  std::uint8_t size_limit = 0;
  struct file {
    std::uint8_t name;  // p0 to p7, by its low three bits
    std::string_view contents;
  };
  std::vector<file> files;  // the low three bits of their count
  std::string_view body;
};

struct text_room {
  fuzz_input::text text;
  std::size_t room;
};
// The texts in the order of the input, with the most bytes each takes.
inline constexpr text_room text_rooms[] = {
    {fuzz_input::content_type, 300}, {fuzz_input::content_length, 64},
    {fuzz_input::remote_host, 300},  {fuzz_input::remote_addr, 300},
    {fuzz_input::argument, 64},      {fuzz_input::homes, 400},
    {fuzz_input::start_up, 2000},    {fuzz_input::earlier_log, 300},
};
static_assert(std::size(text_rooms) == fuzz_input::text_count);
inline constexpr std::size_t file_room = 1000;

fuzz_input read_input(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::input_reader input(data, size);
  fuzz_input in;
  in.choices = input.byte();
  in.site = input.byte();
  for (const text_room& t : text_rooms) in.texts[t.text] = input.text(t.room);
  in.size_limit = input.byte();
  for (int files = input.byte() & 7; files > 0; --files) {
    std::uint8_t name = input.byte();
    in.files.push_back({name, input.text(file_room)});
  }
  in.body = input.rest();
  return in;
}

struct run_input {
  model::site site;
  model::request request;
  std::size_t read_limit = 0;
  bool signals = false;  // an interrupt or termination request before every read
};

run_input take_input(const std::uint8_t* data, std::size_t size) {
  const fuzz_input f = read_input(data, size);
  const std::uint8_t choices = f.choices;
  const std::uint8_t layout = f.site;
  run_input in;
  in.read_limit = (layout >> 4) & 7;
  in.signals = layout & 0x80;
  std::string content_type = up_to_zero(f.texts[fuzz_input::content_type]);
  std::string content_length = up_to_zero(f.texts[fuzz_input::content_length]);
  std::string host = up_to_zero(f.texts[fuzz_input::remote_host]);
  std::string addr = up_to_zero(f.texts[fuzz_input::remote_addr]);
  std::string argument = up_to_zero(f.texts[fuzz_input::argument]);
  std::string homes = with_dir(f.texts[fuzz_input::homes]);
  std::string start_up = with_dir(f.texts[fuzz_input::start_up]);
  std::string earlier_log(f.texts[fuzz_input::earlier_log]);
  std::uint8_t limit = f.size_limit;

  model::site& s = in.site;
  s.dir = site_dir();
  s.homes_file = s.dir + "/accepted_homes";
  s.dirs.insert("");
  if (layout & 8) s.files["accepted_homes"] = homes;
  if (layout & 1) {
    s.dirs.insert({"dormast", "dormast/conf"});
    s.files["dormast/conf/kavrel.ini"] = start_up;
  }
  if (layout & 2) {
    s.dirs.insert({"dormast", "dormast/log"});
    // Under a file-size limit the log holds 8 KiB less 256 bytes and more,
    // and the limit lies from 63 bytes short of 8 KiB to 191 bytes beyond.
    if (limit != 0) earlier_log.insert(0, 8192 - 256, '\n');
    if (layout & 4 || limit != 0) s.files["dormast/log/kavrel.log"] = earlier_log;
  }
  for (const fuzz_input::file& file : f.files) {
    s.files["p" + std::to_string(file.name & 7)] = std::string(file.contents);
  }

  model::request& r = in.request;
  r.body = with_dir(f.body);
  std::string body_length = std::to_string(r.body.size());
  if (choices & 3)
    r.content_type = (choices & 3) == 2 ? content_type : "application/x-www-form-urlencoded";
  if ((choices >> 2) & 3)
    r.content_length = ((choices >> 2) & 3) == 2 ? content_length : body_length;
  if (choices & 0x10) r.remote_host = host;
  if (choices & 0x20) r.remote_addr = addr;
  if ((choices >> 6) >= 2) r.args.push_back(argument);
  if ((choices >> 6) == 3) r.args.push_back("-v");
  if (limit != 0) r.file_size_limit = 8192 - 64 + limit;
  return in;
}

// Lays the site out afresh in the private directory.
void lay_out(const model::site& s) {
  for (const fs::directory_entry& entry : fs::directory_iterator(s.dir)) fs::remove_all(entry);
  for (const std::string& name : s.dirs) {
    if (!name.empty()) fs::create_directory(s.dir + "/" + name);
  }
  for (const auto& [name, contents] : s.files) {
    std::ofstream(s.dir + "/" + name, std::ios::binary) << contents;
  }
}

std::string read_file(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = in.is_open();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The seam's open in the child: a path that leads outside the site never
// reaches the system.
int open_in_site(const char* path, int flags, mode_t mode) {
  if (!model::name_in_site(site_dir(), path)) {
    errno = ENOENT;
    return -1;
  }
  return ::open(path, flags, mode);
}

// The standard streams of every child, made before the first child so that
// all of them share these files with the fuzzer.
// Standard output is a pipe, as a web server gives it, so that the file-size
// limit of a run does not bound the reply; its room holds every reply.
class reply_pipe {
 public:
  reply_pipe() {
    require(pipe(ends_) == 0 && fcntl(ends_[0], F_SETFL, O_NONBLOCK) == 0,
            "a pipe for the replies can be made");
    fcntl(ends_[1], F_SETPIPE_SZ, 1 << 20);  // where it cannot be had, 64 KiB hold a reply too
  }
  int write_end() const { return ends_[1]; }
  // What the pipe holds.
  std::string take() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = read(ends_[0], buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<std::size_t>(n));
    }
    require(errno == EAGAIN, "the reply pipe can be read");
    return all;
  }

 private:
  int ends_[2];
};

struct child_streams {
  kavrel_fuzz::memory_file in, err;
  reply_pipe out;
};

child_streams& streams() {
  static child_streams& all = *new child_streams;
  return all;
}

void set_variable(const char* name, const std::optional<std::string>& value) {
  if (value) require(setenv(name, value->c_str(), 1) == 0, "a variable can be set");
}

void use_as(int fd, int standard) {
  require(dup2(fd, standard) == standard && lseek(standard, 0, SEEK_SET) == 0,
          "a memory file is a standard stream of the child");
}

// The read the signals come before.
ssize_t (*signalled_read)(int, void*, std::size_t) = nullptr;

// SIGINT and SIGTERM by turns, then the read: the program ignores both.
ssize_t read_after_signal(int fd, void* buf, std::size_t count) {
  static bool terminate = false;
  raise((terminate = !terminate) ? SIGTERM : SIGINT);
  return signalled_read(fd, buf, count);
}

// In the child: the run of the input the fuzzer laid the site out for.
[[noreturn]] void run_program(std::string_view data) {
  const run_input in = take_input(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  const model::request& r = in.request;
  use_as(streams().in.fd(), 0);
  require(dup2(streams().out.write_end(), 1) == 1, "the reply pipe is standard output");
  use_as(streams().err.fd(), 2);
  require(chdir(site_dir().c_str()) == 0, "the child works in the site");
  // The signals as a new process has them, not as the fuzzer handles them.
  for (int number : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ, SIGALRM}) std::signal(number, SIG_DFL);
  alarm(30);  // a child left behind by a time-out in the fuzzer ends too
  require(clearenv() == 0, "the environment can be cleared");
  set_variable("TZ", "UTC0");
  set_variable("CONTENT_TYPE", r.content_type);
  set_variable("CONTENT_LENGTH", r.content_length);
  set_variable("REMOTE_HOST", r.remote_host);
  set_variable("REMOTE_ADDR", r.remote_addr);
  if (r.file_size_limit) {
    // The soft limit only, which the end of the child may lift again.
    rlimit l{};
    require(getrlimit(RLIMIT_FSIZE, &l) == 0, "the file-size limit can be read");
    l.rlim_cur = *r.file_size_limit;
    require(setrlimit(RLIMIT_FSIZE, &l) == 0, "the file-size limit can be set");
  }
  kavrel::sys.open = open_in_site;
  kavrel_fuzz::short_reads reads(in.read_limit);
  if (in.signals) {
    signalled_read = kavrel::sys.read;
    kavrel::sys.read = read_after_signal;
  }
  std::vector<char*> argv{const_cast<char*>("kavrel")};
  for (const std::string& arg : r.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  kavrel::run_kavrel(static_cast<int>(argv.size() - 1), argv.data(), in.site.homes_file.c_str());
}

// A text for a report: printable bytes as they are, others escaped.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 3000)) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n\n";
    } else if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void report(const char* what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  std::fprintf(stderr, "--- %s expected:\n%s\n--- %s found:\n%s\n", what,
               printable(expected).c_str(), what, printable(actual).c_str());
}

}  // namespace

// Under libFuzzer: the private directory, the children's streams and the
// server that forks them, made before the fuzzer grows.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  site_dir();
  streams();
  kavrel_fuzz::start_child_server(run_program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_input in = take_input(data, size);
  lay_out(in.site);
  child_streams& io = streams();
  io.in.replace(in.request.body);
  require(io.out.take().empty(), "no reply is left from an earlier run");
  io.err.replace({});
  std::time_t before = std::time(nullptr);
  kavrel_fuzz::child_end end =
      kavrel_fuzz::run_in_child(run_program, {reinterpret_cast<const char*>(data), size});
  std::time_t after = std::time(nullptr);
  if (!end.exited) {
    std::fprintf(stderr, "the program %s; its standard error:\n%s\n", end.how.c_str(),
                 io.err.contents().c_str());
    require(false, "the program ends through exit()");
  }

  model::outcome found;
  found.out = io.out.take();
  found.err = io.err.contents();
  found.status = end.status;
  found.log = read_file(in.site.dir + "/dormast/log/kavrel.log", found.log_exists);
  model::outcome expected;
  // The log line may be dated any second of the run.
  for (std::time_t when = before; when <= after; ++when) {
    expected = model::run(in.site, in.request, model::log_date(when));
    if (expected.log == found.log) break;
  }
  report("reply", expected.out, found.out);
  report("standard error", expected.err, found.err);
  report("access log", expected.log, found.log);
  if (expected.status != found.status) {
    std::fprintf(stderr, "status %d expected, %d found\n", expected.status, found.status);
  }
  require(expected.out == found.out && expected.err == found.err &&
              expected.status == found.status && expected.log == found.log &&
              expected.log_exists == found.log_exists,
          "the run is the one the model expects");
  return 0;
}
