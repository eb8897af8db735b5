// The accepted homes: the file that lists the homes a form's Home may name,
// the fixed locations below a home, and the one reading of that file which
// the rule lookup, the confinement and kavrel-check share.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "access/tokens.hpp"
#include "base/rooms.hpp"
#include "base/streams.hpp"

namespace kavrel {

inline constexpr std::string_view start_up_file_location = "/dormast/conf/kavrel.ini";
inline constexpr std::string_view access_log_location = "/dormast/log/kavrel.log";
// The folder of the log, where it is created and where rotation leaves
// its older copies.
inline constexpr std::string_view access_log_folder_location = "/dormast/log";

// Longest accepted home: room for the longer location behind it.
inline constexpr std::size_t accepted_home_room = path_room - start_up_file_location.size();

using home_text = text_buffer<accepted_home_room>;

// The file whose tokens are the accepted homes; fixed when the program is
// built, never taken from a request.
extern const char* accepted_homes_file;

// Reads the entries of an accepted homes file one after the other. An
// entry longer than accepted_home_room is handed over over-long, and an
// over-long text equals nothing, so it is never accepted.
class homes_reader {
 public:
  explicit homes_reader(in_stream& in, line_counting lines = line_counting::off)
      : in_(in), entries_(in, lines) {}

  // The next entry into `home`; false at the end of the file, or at a
  // failed read.
  bool next(home_text& home);
  // Of the entry next() gave last: the bytes of its whole text, and the
  // line it starts on when lines are counted.
  std::size_t size() const { return size_; }
  std::size_t line() const { return entries_.line(); }
  // Whether the reading ended at a failed read.
  bool failed() const { return in_.failed(); }
  // Reads on to the first entry that equals `home`: true when one does.
  // It searches the bytes as they come rather than taking each entry
  // apart, so that a long file costs little more than its reading. The
  // reader stands at no entry after it: read no further.
  bool find(std::string_view home);

 private:
  in_stream& in_;
  token_reader entries_;
  std::size_t size_ = 0;
  bool started_ = false;  // an entry has been read
};

// What the accepted homes file says of a home.
enum class home_answer {
  accepted,
  not_accepted,
  unreadable,  // the file is there but cannot be opened or read to its end
};

// Reads entries from `homes` until one equals `home`: accepted when one
// does; otherwise unreadable when the reading failed, else not accepted.
home_answer find_home(homes_reader& homes, std::string_view home);

// Whether `home` is a token of the file `homes_file`. Entries longer than
// accepted_home_room are never accepted, and an empty home is not looked
// for. Only a missing file (ENOENT) accepts nothing: any other failure to
// open it, or a failed read before the home was found, is `unreadable`, so
// that a request never falls back to the fixed location for a home it
// named.
home_answer look_up_home(std::string_view home, const char* homes_file);

// The same for a homes file already open as `fd`, which stays open.
home_answer look_up_home(std::string_view home, int fd);

// The accepted homes file as one request reads it: opened once and read
// once, front to back. The confinement's first step reads the first
// entries before the body is read; the lookup goes on from there in the
// same reading, and closes the file.
class request_homes {
 public:
  // Entries that read_first() can keep.
  static constexpr std::size_t room = 16;

  // Opens `homes_file` and reads up to `count` entries (at most room), and
  // one more to tell whether any follow. The file stays open where one
  // does.
  void read_first(const char* homes_file, std::size_t count);
  // Whether the file holds no entry beyond first(): it ended within them,
  // could not be opened or read, or is missing.
  bool all_read() const { return started_ && !in_; }
  // The entries that read_first() kept, in their order.
  std::span<const home_text> first() const { return {entries_, kept_}; }

  // What look_up_home(home, homes_file) answers, taken from what
  // read_first() read and the rest of the same reading, which closes the
  // file. Without read_first() before, look_up_home() itself.
  home_answer look_up(std::string_view home, const char* homes_file);

 private:
  home_answer answer_from_reading(std::string_view home);
  void close();

  bool started_ = false;
  int fd_ = -1;
  int open_error_ = 0;           // of the file's open; 0 when it opened
  bool failed_ = false;          // a read failed within what was read
  std::optional<in_stream> in_;  // while entries follow those read
  std::optional<homes_reader> homes_;
  home_text entries_[room + 1];  // the last: the one that tells more follow
  std::size_t read_ = 0;
  std::size_t kept_ = 0;
};

// The request's.
extern request_homes homes_of_request;

// Whether look_up_home() accepts `home`.
bool is_accepted_home(std::string_view home, const char* homes_file);

// Sets `start_up` and `log` to the two locations below `prefix`, joined
// unchanged.
void build_locations(std::string_view prefix, path_text& start_up, path_text& log);

// The log's location below `prefix` (empty: the default location), as
// build_locations() sets it.
path_text log_location(std::string_view prefix);

// The folder of a log at `log`, a location that log_location() built.
path_text log_folder_of(const path_text& log);

}  // namespace kavrel
