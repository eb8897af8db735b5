// kavrel-check: the messages kept for a JSON document, in memory up to a
// room and then in an unlinked file.
#include "check/common/kept_messages.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kavrel::check {

namespace {

// A record: level, code (0xff for none), line, the file's and the text's
// sizes (each 8 bytes, in the machine's order: the file is read back by the
// process that wrote it), then their bytes.
constexpr std::uint8_t no_code = 0xff;
static_assert(warning_codes.size() < no_code);
constexpr std::size_t head_size = 2 + 3 * sizeof(std::uint64_t);

void put_number(std::string& out, std::uint64_t n) {
  char bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  out.append(bytes, sizeof n);
}

std::uint64_t number_at(const char* bytes) {
  std::uint64_t n = 0;
  std::memcpy(&n, bytes, sizeof n);
  return n;
}

std::size_t record_size(const diagnostic& d) {
  return head_size + d.file.size() + d.text.size();
}

void append_record(std::string& out, const diagnostic& d) {
  out += static_cast<char>(d.level);
  out += static_cast<char>(d.code ? static_cast<std::uint8_t>(*d.code) : no_code);
  put_number(out, d.line);
  put_number(out, d.file.size());
  put_number(out, d.text.size());
  out += d.file;
  out += d.text;
}

// An unlinked file of our own in $TMPDIR (or /tmp).
std::FILE* open_unlinked_file() {
  const char* dir = std::getenv("TMPDIR");
  std::string name =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kavrel-check-messages-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  unlink(name.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  return file;
}

[[noreturn]] void unreadable() {
  throw std::runtime_error("cannot read back the messages kept in a temporary file");
}

bool read_exactly(std::FILE* file, void* into, std::size_t size) {
  return size == 0 || std::fread(into, 1, size, file) == size;
}

diagnostic read_record(std::FILE* file) {
  char head[head_size];
  if (!read_exactly(file, head, head_size)) unreadable();
  const char* numbers = head + 2;
  diagnostic d{static_cast<severity>(head[0]), std::nullopt,
               std::string(number_at(numbers + 8), '\0'), number_at(numbers),
               std::string(number_at(numbers + 16), '\0')};
  if (static_cast<std::uint8_t>(head[1]) != no_code) {
    d.code = static_cast<warning_code>(static_cast<std::uint8_t>(head[1]));
  }
  if (!read_exactly(file, d.file.data(), d.file.size()) ||
      !read_exactly(file, d.text.data(), d.text.size())) {
    unreadable();
  }
  return d;
}

}  // namespace

kept_messages::~kept_messages() {
  if (file_ != nullptr) std::fclose(file_);
}

void kept_messages::add(diagnostic d) {
  held_bytes_ += record_size(d);
  held_.push_back(std::move(d));
  if (held_bytes_ > room_ && !file_failed_ && !move_out()) file_failed_ = true;
}

bool kept_messages::move_out() {
  if (file_ == nullptr && (file_ = open_unlinked_file()) == nullptr) return false;
  std::string records;
  records.reserve(held_bytes_);
  for (const diagnostic& d : held_) append_record(records, d);
  // Records are appended at the end of what was written whole before; a
  // failed write leaves its messages in memory, and the file is read back
  // no further than file_bytes_.
  if (std::fseek(file_, static_cast<long>(file_bytes_), SEEK_SET) != 0 ||
      std::fwrite(records.data(), 1, records.size(), file_) != records.size() ||
      std::fflush(file_) != 0) {
    return false;
  }
  file_bytes_ += records.size();
  held_.clear();
  held_bytes_ = 0;
  return true;
}

void kept_messages::for_each(const std::function<void(const diagnostic&)>& each) const {
  if (file_ != nullptr && file_bytes_ > 0) {
    if (std::fseek(file_, 0, SEEK_SET) != 0) unreadable();
    for (std::size_t at = 0; at < file_bytes_;) {
      diagnostic d = read_record(file_);
      at += record_size(d);
      each(d);
    }
  }
  for (const diagnostic& d : held_) each(d);
}

}  // namespace kavrel::check
