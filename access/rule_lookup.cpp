#include "access/rule_lookup.hpp"

#include <string>

#include "access/tokens.hpp"
#include "base/sys.hpp"
#include "driver/reply.hpp"
#include "form/form_reader.hpp"

namespace kavrel {

constinit path_text start_up_path;
constinit path_text log_path;
constinit path_text users_path;
constinit path_text ok_page_path;
constinit path_text not_ok_page_path;

constinit const char* accepted_homes_file = "";

bool read_access_rules(in_stream& in) {
  key_text key;
  rule_reader rules(in, key, users_path, ok_page_path, not_ok_page_path);
  while (rules.next()) {
    if (key_selects_rule(key, form_key)) return true;
  }
  return false;
}

namespace {

// Opens and closes a file of the rule; its page when it cannot be opened.
void check_rule_file(const path_text& path, error_page page) {
  int fd = open_path(path);
  if (fd < 0) send_error_page(page, path);
  close_fd(fd);
}

}  // namespace

bool rule_reader::read_field(std::string_view& token, int field) {
  bool read =
      count_lines_ ? next_token(in_, scratch_, token, line_) : next_token(in_, scratch_, token);
  if (read) tokens_[field] = {count_lines_ ? line_ : 0, token.size()};
  return read;
}

bool rule_reader::next() {
  if (ended_) return false;
  std::string_view token;
  if (!read_field(token, 0)) {
    ended_ = true;
    return false;
  }
  key_.assign(token);
  fields_ = 1;
  for (path_text* path : paths_) {
    if (!read_field(token, fields_)) break;
    path->assign(token);
    ++fields_;
  }
  ended_ = fields_ < rule_field_count;
  return true;
}

bool key_selects_rule(const key_text& rule_key, const key_text& wanted) {
  return !wanted.overlong() && rule_key.equals(wanted.view());
}

bool entry_accepts_home(std::string_view entry, std::string_view home) {
  return entry.size() <= accepted_home_room && entry == home;
}

bool is_accepted_home(std::string_view home) {
  if (home.empty()) return false;
  int fd = open_for_reading(accepted_homes_file);
  if (fd < 0) return false;
  in_stream in(fd);
  std::string scratch;
  std::string_view entry;
  bool accepted = false;
  while (!accepted && next_token(in, scratch, entry)) {
    accepted = entry_accepts_home(entry, home);
  }
  close_fd(fd);
  return accepted;
}

void build_locations(std::string_view prefix) {
  start_up_path.assign(prefix);
  start_up_path.append(start_up_file_location);
  log_path.assign(prefix);
  log_path.append(access_log_location);
}

void find_access_rule() {
  build_locations(is_accepted_home(home_dir.view()) ? home_dir.view() : std::string_view{});
  int fd = open_path(start_up_path);
  if (fd < 0) send_error_page(error_page::missing_start_up_file, start_up_path);
  bool matched;
  {
    in_stream in(fd);
    matched = read_access_rules(in);
  }
  close_fd(fd);
  if (!matched) send_error_page(error_page::missing_key, form_key);
  check_rule_file(users_path, error_page::missing_users_file);
  check_rule_file(ok_page_path, error_page::missing_ok_file);
  check_rule_file(not_ok_page_path, error_page::missing_not_ok_file);
}

}  // namespace kavrel
