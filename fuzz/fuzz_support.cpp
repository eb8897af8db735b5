/*
 * Ends a run whose checked property fails, takes fuzz inputs apart, holds file contents behind
 * memory descriptors and caps reads made through kavrel::sys. The pieces of an input and the
 * tokens are views, so the bytes they were cut from must outlive them. The clean-up hook and the
 * read limit are globals of the process: a later setting replaces the earlier one.
 */
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

#include "base/sys.hpp"

namespace kavrel_fuzz {

namespace {

void (*broken_property_clean_up)() = nullptr;
pid_t clean_up_process = 0;

}  // namespace

void at_broken_property(void (*clean_up)()) {
  broken_property_clean_up = clean_up;
  // A forked child inherits both globals; the process id lets require() skip the clean-up there,
  // which would take away what the parent still uses.
  clean_up_process = getpid();
}

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  if (broken_property_clean_up != nullptr && getpid() == clean_up_process) {
    broken_property_clean_up();
  }
  std::abort();
}

std::uint8_t input_reader::byte() {
  if (rest_.empty()) return 0;
  auto value = static_cast<std::uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return value;
}

std::string_view input_reader::text(std::size_t max) {
  std::size_t length = byte();
  // For a max of 300 the bytes 1 and 44 give 1 * 256 + 44 = 300. The length is then cut to max and
  // to what is left.
  if (max > 255) length = length * 256 + byte();
  length = std::min({length, max, rest_.size()});
  std::string_view taken = rest_.substr(0, length);
  rest_.remove_prefix(length);
  return taken;
}

std::string_view input_reader::rest() {
  std::string_view taken = rest_;
  rest_ = {};
  return taken;
}

memory_file::memory_file(std::string_view contents) : fd_(memfd_create("kavrel-fuzz", 0)) {
  require(fd_ >= 0, "memfd_create works");
  require(kavrel::write_all(fd_, contents.data(), contents.size()), "the memory file is written");
  // The write left the offset at the end, where a reader would find no input.
  require(lseek(fd_, 0, SEEK_SET) == 0, "the memory file is rewound");
}

memory_file::~memory_file() {
  close(fd_);
}

std::string memory_file::path() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

std::string memory_file::contents() const {
  std::string all;
  char buffer[65536];
  for (off_t at = 0;;) {
    // pread leaves the descriptor's offset where it is, so looking at the file does not disturb a
    // stream on it.
    ssize_t n = pread(fd_, buffer, sizeof buffer, at);
    require(n >= 0, "the memory file can be read back");
    if (n == 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

void memory_file::replace(std::string_view contents) {
  require(ftruncate(fd_, 0) == 0, "the memory file can be emptied");
  require(pwrite(fd_, contents.data(), contents.size(), 0) == static_cast<ssize_t>(contents.size()),
          "the memory file is written");
}

namespace {

std::size_t read_limit = 0;

ssize_t limited_read(int fd, void* buf, std::size_t count) {
  return ::read(fd, buf, std::min(count, read_limit));
}

}  // namespace

short_reads::short_reads(std::size_t chunk) {
  read_limit = chunk;
  // A limit of 0 must not reach limited_read, which would then ask for 0 bytes and look like the
  // end of input.
  if (chunk > 0) kavrel::sys.read = limited_read;
}

short_reads::~short_reads() {
  kavrel::sys.read = kavrel::real_sys_calls().read;
}

bool is_separator(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

std::vector<std::string_view> split_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_separator(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    std::string_view run = text.substr(start, i - start);
    // A run that begins with a zero byte still counts, as an empty token.
    tokens.push_back(run.substr(0, run.find('\0')));
  }
  return tokens;
}

}  // namespace kavrel_fuzz
