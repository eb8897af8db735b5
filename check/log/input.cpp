// kavrel-check: the access logs read as one: each opened (a regular file
// or a pipe), inflated when it is gzip, cut into lines and taken apart;
// the requests of all merged by date.
#include "check/log/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "access/access_log.hpp"
#include "access/rule_lookup.hpp"
#include "base/sys.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

constexpr std::size_t chunk_size = std::size_t{64} << 10;

// The bytes of a log: as they are, or inflated when they begin as a gzip
// stream does. Several gzip members one after the other (as `cat a.gz
// b.gz` makes) read as one text.
class byte_source {
 public:
  explicit byte_source(int fd) : fd_(fd) {}
  ~byte_source() {
    if (inflating_) inflateEnd(&z_);
  }
  byte_source(const byte_source&) = delete;
  byte_source& operator=(const byte_source&) = delete;

  // Reads the first bytes and tells a gzip stream; false when the read
  // fails.
  bool start() {
    while (raw_end_ < 2) {
      ssize_t n = read_some(fd_, raw_ + raw_end_, sizeof raw_ - raw_end_);
      if (n < 0) return fail(std::strerror(errno));
      if (n == 0) break;
      raw_end_ += static_cast<std::size_t>(n);
    }
    gzip_ = raw_end_ >= 2 && static_cast<unsigned char>(raw_[0]) == 0x1f &&
            static_cast<unsigned char>(raw_[1]) == 0x8b;
    if (gzip_) {
      z_ = {};
      if (inflateInit2(&z_, 15 + 16) != Z_OK) return fail("zlib cannot start");
      inflating_ = true;
      z_.next_in = reinterpret_cast<Bytef*>(raw_);
      z_.avail_in = static_cast<uInt>(raw_end_);
    }
    return true;
  }

  bool gzip() const { return gzip_; }
  // Why the bytes ended early; empty when they did not.
  const std::string& fault() const { return fault_; }

  // Up to `room` bytes of the text into `out`: the count, 0 at its end
  // or on a fault.
  std::size_t read(char* out, std::size_t room) {
    if (!fault_.empty()) return 0;
    if (!gzip_) return read_plain(out, room);
    return read_inflated(out, room);
  }

 private:
  bool fail(std::string why) {
    fault_ = std::move(why);
    return false;
  }

  std::size_t read_plain(char* out, std::size_t room) {
    if (raw_at_ < raw_end_) {
      std::size_t n = std::min(room, raw_end_ - raw_at_);
      std::memcpy(out, raw_ + raw_at_, n);
      raw_at_ += n;
      return n;
    }
    ssize_t n = read_some(fd_, out, room);
    if (n < 0) fail(std::strerror(errno));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // More compressed bytes; false at their end or on a fault.
  bool refill() {
    ssize_t n = read_some(fd_, raw_, sizeof raw_);
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return false;
    z_.next_in = reinterpret_cast<Bytef*>(raw_);
    z_.avail_in = static_cast<uInt>(n);
    return true;
  }

  std::size_t read_inflated(char* out, std::size_t room) {
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(room);
    while (z_.avail_out == room) {
      if (z_.avail_in == 0 && !refill()) {
        if (fault_.empty() && !between_members_) fail("the gzip data is cut short");
        break;
      }
      between_members_ = false;
      int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        between_members_ = true;
        inflateReset(&z_);
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        fail("the gzip data is damaged");
        break;
      }
    }
    return room - z_.avail_out;
  }

  int fd_;
  char raw_[chunk_size];
  std::size_t raw_at_ = 0, raw_end_ = 0;  // what start() read, for a plain log
  bool gzip_ = false;
  bool inflating_ = false;
  bool between_members_ = false;
  z_stream z_{};
  std::string fault_;
};

// Lines not in the format that are told one by one, in each log.
constexpr std::size_t told_bad_lines = 10;

}  // namespace

// One log, read line by line, with its next request waiting.
class log_reader {
 public:
  log_reader(int fd, bool owned, log_file_facts& facts, std::size_t index, report& r)
      : fd_(fd), owned_(owned), facts_(facts), r_(r), bytes_(fd) {
    pending_.file = index;
  }
  ~log_reader() {
    if (owned_) close_fd(fd_);
  }

  bool start() {
    if (!bytes_.start()) {
      read_error();
      return false;
    }
    facts_.compressed = bytes_.gzip();
    return true;
  }

  // Reads up to the next request in the format; false at the end. The
  // request waiting before is handed out and done with by then.
  bool advance() {
    while (next_line()) {
      if (take_line()) return true;
    }
    finish();
    return false;
  }

  const logged_request& pending() const { return pending_; }
  // The order of the waiting request: its date, or that of the request
  // before it in the log when it has none.
  std::int64_t order() const { return order_; }

 private:
  void bad_line(std::string_view reason) {
    if (++facts_.bad_lines <= told_bad_lines) {
      r_.warning(warning_code::log_format, facts_.name, number_,
                 "not a line of the access log: " + std::string(reason));
    }
  }

  void read_error() {
    r_.error(facts_.name, 0, "cannot read the access log (" + bytes_.fault() + ")");
  }

  // More bytes in chunk_, read when it is used up; false at the end.
  bool have_bytes() {
    if (at_ < end_) return true;
    at_ = 0;
    end_ = bytes_.read(chunk_, sizeof chunk_);
    return end_ != 0;
  }

  // The bytes of chunk_ up to the next line end onto line_, or marks the
  // line too long where they would make it longer than any line of the
  // log; true when the line ended.
  bool take_to_line_end(bool& too_long) {
    const void* found = std::memchr(chunk_ + at_, '\n', end_ - at_);
    std::size_t stop =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - chunk_) : end_;
    if (line_.size() + (stop - at_) <= longest_log_line) {
      line_.append(chunk_ + at_, stop - at_);
    } else {
      too_long = true;
    }
    at_ = found ? stop + 1 : stop;
    return found != nullptr;
  }

  // The next line into line_, without its line end; false at the end.
  bool next_line() {
    line_.clear();
    bool too_long = false, any = false;
    while (have_bytes()) {
      any = true;
      if (!take_to_line_end(too_long)) continue;
      ++number_;
      if (!too_long) return true;
      bad_line("it is longer than any line of the log");
      line_.clear();
      too_long = any = false;
    }
    if (any) {
      ++number_;
      bad_line("it has no line end");
    }
    return false;
  }

  bool take_line() {
    std::string_view fault = parse_log_line(line_, pending_.entry);
    if (!fault.empty()) {
      bad_line(fault);
      return false;
    }
    const log_entry& entry = pending_.entry;
    pending_.when = entry.time ? std::optional<std::int64_t>(entry.seconds) : std::nullopt;
    pending_.line = number_;
    if (pending_.when) order_ = *pending_.when;
    return true;
  }

  void finish() {
    if (!bytes_.fault().empty()) read_error();
    if (facts_.bad_lines > told_bad_lines) {
      r_.warning(warning_code::log_format, facts_.name, 0,
                 "and " + counted(facts_.bad_lines - told_bad_lines, "more line") +
                     " not in the log's format");
    }
  }

  int fd_;
  bool owned_;
  log_file_facts& facts_;
  report& r_;
  byte_source bytes_;
  char chunk_[chunk_size];
  std::size_t at_ = 0, end_ = 0;
  std::string line_;
  std::size_t number_ = 0;
  logged_request pending_;
  std::int64_t order_ = std::numeric_limits<std::int64_t>::min();
};

namespace {

// What a log that is not a regular file or a FIFO is; empty for those.
std::string_view refused_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return {};
}

// Opens a log: a regular file, or a FIFO (a pipe such as /dev/stdin),
// whose open waits for a writer. -1 after an error in the report.
int open_log(const std::string& path, report& r) {
  struct stat st;
  std::string_view kind;
  if (stat(path.c_str(), &st) == 0) kind = refused_kind(st.st_mode);
  int fd = kind.empty() ? ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd >= 0 && fstat(fd, &st) == 0) kind = refused_kind(st.st_mode);
  if (fd < 0 && kind.empty()) {
    r.error(path, 0, "cannot open the access log (" + std::string(std::strerror(errno)) + ")");
    return -1;
  }
  if (!kind.empty()) {
    if (fd >= 0) close_fd(fd);
    r.error(path, 0,
            "the access log is " + std::string(kind) +
                ", not a regular file: kavrel-check does not read it");
    return -1;
  }
  return fd;
}

}  // namespace

log_input::log_input(const std::vector<std::string>& paths, report& r) {
  facts_.resize(paths.size());
  readers_.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    facts_[i].name = paths[i];
    bool standard_input = paths[i] == "-";
    int fd = standard_input ? STDIN_FILENO : open_log(paths[i], r);
    if (fd < 0) continue;
    facts_[i].readable = true;
    readers_[i] = std::make_unique<log_reader>(fd, !standard_input, facts_[i], i, r);
    if (readers_[i]->start()) advance(i);
  }
}

log_input::~log_input() = default;

namespace {

struct later_first {
  const std::vector<std::unique_ptr<log_reader>>& readers;
  // The heap's top is the earliest request, the earlier log among equals.
  bool operator()(std::size_t a, std::size_t b) const {
    std::int64_t x = readers[a]->order(), y = readers[b]->order();
    return x != y ? x > y : a > b;
  }
};

}  // namespace

void log_input::advance(std::size_t reader) {
  if (!readers_[reader]->advance()) return;
  heap_.push_back(reader);
  std::push_heap(heap_.begin(), heap_.end(), later_first{readers_});
}

const logged_request* log_input::next() {
  if (taken_) advance(*taken_);
  taken_.reset();
  if (heap_.empty()) return nullptr;
  std::pop_heap(heap_.begin(), heap_.end(), later_first{readers_});
  taken_ = heap_.back();
  heap_.pop_back();
  return &readers_[*taken_]->pending();
}

std::string log_of_home(const options& o) {
  path_text start_up, log;
  build_locations(o.home.value_or(""), start_up, log);
  return buffer_text(log);
}

bool read_logs(const std::vector<std::string>& paths, report& r,
               const std::function<void(const logged_request&)>& take,
               std::vector<log_file_facts>* facts) {
  log_input input(paths, r);
  while (const logged_request* request = input.next()) take(*request);
  bool any = false;
  for (std::size_t i = 0; i < input.size(); ++i) any = any || input.file(i).readable;
  if (facts) {
    facts->clear();
    for (std::size_t i = 0; i < input.size(); ++i) facts->push_back(input.file(i));
  }
  return any;
}

}  // namespace kavrel::check
