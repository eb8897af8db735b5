#include "access/accepted_homes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/invariant.hpp"
#include "base/sys.hpp"

namespace kavrel {

constinit const char* accepted_homes_file = "";

namespace {

// Bytes a read of the accepted homes file asks for. The first read that
// reaches a page of a stream's buffer costs a fault, and a long homes file
// is read through the same few pages: 16 KiB takes four faults where the
// whole buffer would take sixteen, for a few more reads.
constexpr std::size_t homes_read_size = 16384;

bool separates(char byte) {
  return is_token_separator(static_cast<unsigned char>(byte));
}

// Whether the byte behind an entry's text may follow it: a separator, or
// a zero byte, at which the text ends.
bool ends_text(char byte) {
  return byte == '\0' || separates(byte);
}

// Whether `home` can be an entry at all: not empty, within its room, and
// with neither a separator nor a zero byte in it.
bool could_be_entry(std::string_view home) {
  return !home.empty() && home.size() <= accepted_home_room &&
         std::none_of(home.begin(), home.end(), ends_text);
}

// Whether `home` stands in `bytes` as a whole entry's text at a place from
// `first` (at least 1) to `last`: a separator before it, and a byte behind
// it that ends a text.
bool found_in(std::string_view bytes, std::string_view home, std::size_t first, std::size_t last) {
  for (std::size_t at = first; at <= last && at < bytes.size(); ++at) {
    // memmem: the C library's fast search, far quicker here than a search
    // that stops at each byte equal to the home's first.
    const void* hit = ::memmem(bytes.data() + at, bytes.size() - at, home.data(), home.size());
    if (hit == nullptr) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    if (at <= last && at + home.size() < bytes.size() && separates(bytes[at - 1]) &&
        ends_text(bytes[at + home.size()])) {
      return true;
    }
  }
  return false;
}

// The search of a long run of bytes for a home, a block of places at a
// time. Most of a homes file is other entries, and an entry that equals
// the home has a separator on either side of it, the home's last byte at
// its end, and in most files a byte somewhere inside that the entries
// around it do not share: a block whose places have none of that is
// passed over in one branch-free pass, which the compiler turns into a
// few vector instructions per 16 places. Only the rare block that may
// hold the home is looked at place by place.
class block_search {
 public:
  // Places of a block: enough that the pass's fixed cost, its last step
  // and the branch, is small beside the pass itself.
  static constexpr std::size_t places = 256;

  explicit block_search(std::string_view home)
      : home_(reinterpret_cast<const unsigned char*>(home.data())), size_(home.size()) {}

  // Whether the home stands in `bytes` as a whole entry's text at a place
  // from 1 on, with the byte behind it in `bytes` too.
  bool found(std::string_view bytes);

 private:
  bool may_begin(const unsigned char* block) const;
  bool found_in_block(const unsigned char* block);

  const unsigned char* home_;
  std::size_t size_;
  // The place in the home of the second byte a block is sieved by: where
  // the last entry that came near the home first differed from it, as
  // entries next to each other tend to differ in the same place.
  std::size_t probe_ = 0;
};

bool block_search::found(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 1;
  for (; at + places + size_ <= bytes.size(); at += places) {
    if (may_begin(data + at) && found_in_block(data + at)) return true;
  }
  std::string_view home(reinterpret_cast<const char*>(home_), size_);
  return found_in(bytes, home, at, bytes.size());
}

// Whether some place of the block may begin the home: the bytes on either
// side of it at most a space (as every separator and the zero byte are),
// and the home's last byte and its probed byte in their places. Each place
// gets a mark, `miss`, that is zero only where all of that holds.
bool block_search::may_begin(const unsigned char* block) const {
  const unsigned char* before = block - 1;
  const unsigned char* behind = block + size_;
  const unsigned char* last = behind - 1;
  const unsigned char* probe = block + probe_;
  unsigned char least = 0xff;
  // Unrolled whole: the pass's sixteen vector steps then follow each other
  // with no count and branch between them, a fifth fewer instructions.
#pragma GCC unroll 16
  for (std::size_t k = 0; k < places; ++k) {
    unsigned char border = std::max(before[k], behind[k]);
    auto over = static_cast<unsigned char>(border > ' ' ? border - ' ' : 0);
    auto miss = static_cast<unsigned char>(over | (last[k] ^ home_[size_ - 1]) |
                                           (probe[k] ^ home_[probe_]));
    least = std::min(least, miss);
  }
  return least == 0;
}

bool block_search::found_in_block(const unsigned char* block) {
  for (std::size_t k = 0; k < places; ++k) {
    const unsigned char* place = block + k;
    if (!separates(static_cast<char>(place[-1])) || !ends_text(static_cast<char>(place[size_]))) {
      continue;
    }
    const unsigned char* differs = std::mismatch(home_, home_ + size_, place).first;
    if (differs == home_ + size_) return true;
    probe_ = static_cast<std::size_t>(differs - home_);
  }
  return false;
}

// The last bytes read: room for a home and the byte before it, so that an
// entry across the end of one read and the start of the next, or at the
// end of the file, is seen too.
class seen_tail {
 public:
  seen_tail(char before, std::size_t keep) : keep_(keep) { bytes_[size_++] = before; }
  std::string_view view() const { return {bytes_, size_}; }
  // The tail, then the first bytes of `chunk`, in `window`.
  std::string_view joined(std::string_view chunk, char* window) const {
    std::size_t head = std::min(chunk.size(), keep_);
    std::memcpy(window, bytes_, size_);
    std::memcpy(window + size_, chunk.data(), head);
    return {window, size_ + head};
  }
  void take(std::string_view chunk) {
    if (chunk.size() >= keep_) {
      std::memcpy(bytes_, chunk.data() + chunk.size() - keep_, keep_);
      size_ = keep_;
      return;
    }
    std::size_t kept = std::min(size_, keep_ - chunk.size());
    std::memmove(bytes_, bytes_ + size_ - kept, kept);
    std::memcpy(bytes_ + kept, chunk.data(), chunk.size());
    size_ = kept + chunk.size();
  }

 private:
  char bytes_[accepted_home_room + 1]{};
  std::size_t size_ = 0;
  std::size_t keep_;
};

// Whether `home` is an entry of the rest of `in`; `before` stands for the
// byte before its first: a separator at the start of the file.
bool search_rest(in_stream& in, std::string_view home, char before) {
  seen_tail tail(before, home.size() + 1);
  block_search blocks(home);
  char window[2 * (accepted_home_room + 1)];
  while (in.fill()) {
    std::string_view chunk(in.begin(), in.available());
    // An entry that begins in the tail or at the chunk's first byte, then
    // one within the chunk; one that reaches the chunk's end is seen in
    // the next window, with the byte behind it.
    if (found_in(tail.joined(chunk, window), home, 1, tail.view().size()) || blocks.found(chunk)) {
      return true;
    }
    tail.take(chunk);
    in.consume(chunk.size());
  }
  std::string_view last = tail.view();
  return !in.failed() && last.size() > home.size() && last.ends_with(home) &&
         separates(last[last.size() - home.size() - 1]);
}

}  // namespace

bool homes_reader::next(home_text& home) {
  if (!entries_.next()) return false;
  started_ = true;
  size_ = read_token_text(entries_, home);
  return true;
}

bool homes_reader::find(std::string_view home) {
  // Behind an entry's text the next byte is a separator, a zero byte or
  // the rest of its token: never where another entry begins.
  char before = started_ ? 'x' : ' ';
  if (could_be_entry(home)) return search_rest(in_, home, before);
  while (in_.fill()) in_.consume(in_.available());
  return false;
}

home_answer find_home(homes_reader& homes, std::string_view home) {
  if (homes.find(home)) return home_answer::accepted;
  return homes.failed() ? home_answer::unreadable : home_answer::not_accepted;
}

home_answer look_up_home(std::string_view home, int fd) {
  in_stream in(fd, homes_read_size);
  homes_reader homes(in);
  return find_home(homes, home);
}

home_answer look_up_home(std::string_view home, const char* homes_file) {
  if (home.empty()) return home_answer::not_accepted;
  int fd = open_for_reading(homes_file);
  if (fd < 0) return errno == ENOENT ? home_answer::not_accepted : home_answer::unreadable;
  home_answer answer = look_up_home(home, fd);
  close_fd(fd);
  return answer;
}

void request_homes::read_first(const char* homes_file, std::size_t count) {
  KAVREL_INVARIANT(!started_ && count <= room);
  started_ = true;
  fd_ = open_for_reading(homes_file);
  if (fd_ < 0) {
    open_error_ = errno;
    return;
  }
  in_.emplace(fd_, homes_read_size);
  homes_.emplace(*in_);
  while (read_ <= count && homes_->next(entries_[read_])) ++read_;
  kept_ = read_ < count ? read_ : count;
  if (read_ <= count) {
    failed_ = homes_->failed();
    close();
  }
}

home_answer request_homes::look_up(std::string_view home, const char* homes_file) {
  if (!started_) return look_up_home(home, homes_file);
  home_answer answer = home.empty() ? home_answer::not_accepted : answer_from_reading(home);
  close();
  return answer;
}

home_answer request_homes::answer_from_reading(std::string_view home) {
  if (open_error_ != 0) {
    return open_error_ == ENOENT ? home_answer::not_accepted : home_answer::unreadable;
  }
  for (std::size_t i = 0; i < read_; ++i) {
    if (entries_[i].equals(home)) return home_answer::accepted;
  }
  if (in_) return find_home(*homes_, home);
  return failed_ ? home_answer::unreadable : home_answer::not_accepted;
}

void request_homes::close() {
  homes_.reset();
  in_.reset();
  if (fd_ >= 0) close_fd(fd_);
  fd_ = -1;
}

constinit request_homes homes_of_request;

bool is_accepted_home(std::string_view home, const char* homes_file) {
  return look_up_home(home, homes_file) == home_answer::accepted;
}

void build_locations(std::string_view prefix, path_text& start_up, path_text& log) {
  start_up.assign(prefix);
  start_up.append(start_up_file_location);
  log = log_location(prefix);
}

path_text log_location(std::string_view prefix) {
  path_text log;
  log.assign(prefix);
  log.append(access_log_location);
  return log;
}

path_text log_folder_of(const path_text& log) {
  constexpr std::size_t file_name = access_log_location.size() - access_log_folder_location.size();
  KAVREL_INVARIANT(!log.overlong() && log.view().ends_with(access_log_location));
  path_text folder;
  folder.assign(log.view().substr(0, log.size() - file_name));
  return folder;
}

}  // namespace kavrel
