// Pieces shared by the fuzz targets: taking a structured input apart,
// in-memory files for the streams, and short reads through the system call
// seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel_fuzz {

// Ends the run with a message when a property does not hold; libFuzzer
// keeps the input that got there.
void require(bool holds, const char* property);

// Has `clean_up` called before a broken property ends this process; not in
// a process forked from it.
void at_broken_property(void (*clean_up)());

// Takes an input apart front to back. Past its end every byte is 0 and
// every text is empty.
class input_reader {
 public:
  input_reader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte();
  // A text of at most `max` bytes whose length comes in front of it: one
  // byte, or two for a `max` above 255.
  std::string_view text(std::size_t max);
  // Everything not taken yet.
  std::string_view rest();

 private:
  std::string_view rest_;
};

// An anonymous file in memory, open for reading and writing at offset 0.
class memory_file {
 public:
  explicit memory_file(std::string_view contents = {});
  ~memory_file();
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;

  int fd() const { return fd_; }
  // A path that opens the same file afresh, at its start.
  std::string path() const;
  // The whole file as it stands now.
  std::string contents() const;
  // Makes `contents` the whole file.
  void replace(std::string_view contents);

 private:
  int fd_;
};

// While alive, every read through kavrel::sys returns at most `chunk`
// bytes (no limit for 0), so that the streams refill at every boundary.
class short_reads {
 public:
  explicit short_reads(std::size_t chunk);
  ~short_reads();
  short_reads(const short_reads&) = delete;
  short_reads& operator=(const short_reads&) = delete;
};

// The configuration files' separator bytes.
bool is_separator(char byte);

// The maximal runs of bytes other than separators, each cut at its first
// zero byte: the tokens a configuration file holds.
std::vector<std::string_view> split_tokens(std::string_view text);

}  // namespace kavrel_fuzz
