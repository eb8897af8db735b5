#include "access/accepted_homes.hpp"

#include <cerrno>

#include "base/invariant.hpp"
#include "base/sys.hpp"

namespace kavrel {

constinit const char* accepted_homes_file = "";

bool homes_reader::next(home_text& home) {
  if (!entries_.next()) return false;
  size_ = read_token_text(entries_, home);
  return true;
}

home_answer find_home(homes_reader& homes, std::string_view home) {
  home_text entry;
  while (homes.next(entry)) {
    if (entry.equals(home)) return home_answer::accepted;
  }
  return homes.failed() ? home_answer::unreadable : home_answer::not_accepted;
}

home_answer look_up_home(std::string_view home, int fd) {
  in_stream in(fd);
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
  in_.emplace(fd_);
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
