#include "access/rule_lookup.hpp"

#include <cerrno>
#include <iterator>
#include <utility>

#include "base/sys.hpp"
#include "form/form_reader.hpp"

namespace kavrel {

constinit path_text start_up_path;
constinit path_text log_path;
constinit path_text users_path;
constinit path_text ok_page_path;
constinit path_text not_ok_page_path;

template <std::size_t Room>
bool rule_reader::read_field(int field, text_buffer<Room>& into) {
  if (!tokens_in_.next()) return false;
  std::size_t line = count_lines_ ? tokens_in_.line() : 0;
  // The size counts the whole text even when the buffer cut it, so a caller can tell how long an
  // over-long field really was.
  tokens_[field] = {line, read_token_text(tokens_in_, into)};
  KAVREL_INVARIANT(into.overlong() == (tokens_[field].size > Room));
  return true;
}

bool rule_reader::next() {
  if (ended_) return false;
  if (!read_field(0, key_)) {
    ended_ = true;
    return false;
  }
  fields_ = 1;
  for (path_text* path : paths_) {
    if (!read_field(fields_, *path)) break;
    ++fields_;
  }
  // A short group is still handed out. With six tokens in the file, the second call sets the key
  // and the users path, leaves fields_ at 2 and both page paths as the first group set them, and
  // the third call returns false without reading.
  ended_ = fields_ < rule_field_count;
  KAVREL_INVARIANT(fields_ >= 1 && fields_ <= rule_field_count);
  return true;
}

bool key_selects_rule(const key_text& rule_key, const key_text& wanted) {
  // An over-long key is known only by its kept head, which could equal the whole key of another
  // rule, so it selects nothing.
  return !wanted.overlong() && rule_key.equals(wanted.view());
}

rule_paths request_rule_paths() {
  return {start_up_path, log_path, users_path, ok_page_path, not_ok_page_path};
}

namespace detail {

// Each group overwrites the path buffers, so returning at once is what keeps the selected rule's
// paths in them. When the third group is the first with the key, the result is 3; after a result
// of 0 the buffers hold whatever was read last.
std::size_t read_access_rules(in_stream& in, const key_text& key, path_text& users,
                              path_text& ok_page, path_text& not_ok_page, std::size_t* key_line) {
  key_text rule_key;
  rule_reader rules(in, rule_key, users, ok_page, not_ok_page,
                    key_line ? line_counting::on : line_counting::off);
  for (std::size_t number = 1; rules.next(); ++number) {
    if (!key_selects_rule(rule_key, key)) continue;
    if (key_line) *key_line = rules.token(0).line;
    return number;
  }
  return 0;
}

}  // namespace detail

namespace {

template <std::size_t Room>
lookup_failure failure_of(error_page page, const text_buffer<Room>& value) {
  // The failure holds a view, not a copy, so the text it names must outlive the lookup result.
  return {page, value.view(), value.overlong()};
}

bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

// Opens a file of the rule for `keep`: when descriptors run short while
// it holds some, it gives them all up and the open is tried again.
int open_rule_file(const path_text& path, kept_rule_files& keep) {
  int fd = open_path(path);
  if (fd >= 0 || !out_of_descriptors(errno) || !keep.whole) return fd;
  keep.close_all();
  keep.whole = false;
  return open_path(path);
}

}  // namespace

void kept_rule_files::close_all() {
  for (int& fd : fds) {
    if (fd >= 0) close_fd(fd);
    fd = -1;
  }
}

constinit kept_rule_files rule_files_kept;

lookup_result look_up_rule(std::string_view prefix, const key_text& key, const rule_paths& into,
                           line_counting lines, kept_rule_files* keep) {
  build_locations(prefix, into.start_up, into.log);
  int fd = open_path(into.start_up);
  if (fd < 0) {
    lookup_result result;
    result.failure = failure_of(error_page::missing_start_up_file, into.start_up);
    return result;
  }
  std::size_t rule_line = 0;
  std::size_t rule_number = 0;
  {
    in_stream in(fd);
    rule_number = detail::read_access_rules(in, key, into.users, into.ok_page, into.not_ok_page,
                                            lines == line_counting::on ? &rule_line : nullptr);
  }
  close_fd(fd);
  return finish_lookup(key, into, rule_number, rule_line, keep);
}

namespace {

// Opens the rule's three files in turn, into `kept` while it is whole; the
// first that cannot be opened, after which none is kept.
std::optional<lookup_failure> open_rule_files(const rule_paths& into, kept_rule_files& kept) {
  const std::pair<const path_text*, error_page> files[] = {
      {&into.users, error_page::missing_users_file},
      {&into.ok_page, error_page::missing_ok_file},
      {&into.not_ok_page, error_page::missing_not_ok_file}};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    int fd = open_rule_file(*files[i].first, kept);
    if (fd < 0) {
      kept.close_all();
      return failure_of(files[i].second, *files[i].first);
    }
    if (kept.whole) {
      kept.fds[i] = fd;
    } else {
      close_fd(fd);
    }
  }
  return std::nullopt;
}

}  // namespace

lookup_result finish_lookup(const key_text& key, const rule_paths& into, std::size_t rule_number,
                            std::size_t rule_line, kept_rule_files* keep) {
  lookup_result result;
  result.rule_number = rule_number;
  result.rule_line = rule_line;
  if (rule_number == 0) {
    result.failure = failure_of(error_page::missing_key, key);
    return result;
  }
  kept_rule_files kept;
  kept.whole = keep != nullptr;
  result.failure = open_rule_files(into, kept);
  if (keep && !result.failure) *keep = kept;
  return result;
}

void find_access_rule() {
  home_answer home = homes_of_request.look_up(home_dir.view(), accepted_homes_file);
  // The page of the step that could not be taken: the start-up file cannot
  // be found when the file that places it cannot be read. Its location is
  // fixed when the program is built, so naming it tells a visitor nothing
  // of a site.
  if (home == home_answer::unreadable) {
    send_error_page(error_page::missing_start_up_file, accepted_homes_file);
  }
  std::string_view prefix = home == home_answer::accepted ? home_dir.view() : std::string_view{};
  lookup_result result =
      look_up_rule(prefix, form_key, request_rule_paths(), line_counting::off, &rule_files_kept);
  if (result.failure) {
    send_error_page(result.failure->page, result.failure->value, result.failure->cut);
  }
}

}  // namespace kavrel
