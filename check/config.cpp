/*
 * Checks the accepted homes file and the start-up file the request program depends on, and tells a
 * report what is wrong in them. open_checked and guarded_open turn away FIFOs, devices and sockets
 * before anything is read from them. What is read goes into a token_list, heads in one arena, and
 * rules, comment runs and repeats are then found by token index. read_start_up_file must have
 * filled a start_up_file before report_rule_shape is called for its rules, in file order and with
 * one shared cursor. Folders found missing are remembered for the whole process.
 */
#include "check/check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "access/tokens.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

// Files as the request program meets them ----------------------------------

namespace {

// Regular files and folders give an empty view, which callers take as nothing special; a folder
// fails later, when it is read. The names are literals, so a view of them stays valid, and
// special_file_text compares them word for word.
std::string_view special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode) || S_ISDIR(mode)) return {};
  return "not a file";
}

// Folders found missing. A file below one is missing too, which spares a
// look for each of the many files of rules below a folder that is gone.
std::unordered_set<std::string>& missing_folders() {
  // Lives until the process ends and entries are never taken out, so a folder made during the run
  // still counts as missing.
  static std::unordered_set<std::string> folders;
  return folders;
}

bool below_missing_folder(std::string_view path) {
  // Starting at 1 skips the root slash: for "/a/b/c.html" the folders looked up are "/a" and then
  // "/a/b", never the file itself. Paths are compared as text.
  for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (missing_folders().count(std::string(path.substr(0, slash))) > 0) return true;
  }
  return false;
}

// After a file was found missing: the outermost of its folders that is
// missing as well, if any.
void note_missing_folders(std::string_view path) {
  std::string missing;
  // Climbs from the innermost folder: for "/srv/gone/sub/p.html" with only "/srv" there,
  // "/srv/gone/sub" and "/srv/gone" are missing, "/srv" ends the climb and "/srv/gone" is kept.
  // Keeping the outermost lets one entry answer for everything below it.
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    std::string folder(path.substr(0, slash));
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 || errno != ENOENT) break;
    missing = folder;
  }
  if (!missing.empty()) missing_folders().insert(missing);
}

}  // namespace

int open_checked(const char* path, file_fault& fault, std::int64_t max_bytes) {
  fault = {};
  struct stat st;
  if (below_missing_folder(path)) {
    fault.error = ENOENT;
    return -1;
  }
  if (stat(path, &st) != 0) {
    // Saved first, as note_missing_folders calls stat and so may change errno.
    fault.error = errno;
    if (fault.error == ENOENT) note_missing_folders(path);
    return -1;
  }
  fault.kind = special_kind(st.st_mode);
  if (!fault.kind.empty()) return -1;
  // Opened without waiting, and looked at again, in case the file was
  // swapped for a FIFO after the stat.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fault.error = errno;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !special_kind(st.st_mode).empty()) {
    fault.kind = special_kind(st.st_mode);
    if (fault.kind.empty()) fault.error = errno;
    ::close(fd);
    return -1;
  }
  // A folder counts as size 0, so it is not held too long; a file of just max_bytes still passes
  // the test below.
  fault.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
  if (fault.size > max_bytes) {
    fault.too_long = true;
    ::close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fault.opened = true;
  return fd;
}

int guarded_open(const char* path, int flags, mode_t mode) {
  struct stat st;
  // A stat that fails is let through, so that a file still to be made with O_CREAT works and a
  // real fault gets its errno from open itself.
  if (stat(path, &st) == 0 && !special_kind(st.st_mode).empty()) {
    errno = ENXIO;
    return -1;
  }
  int fd = ::open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !special_kind(st.st_mode).empty()) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

file_fault probe_file(const path_text& path) {
  file_fault fault;
  int fd = open_checked(path.c_str(), fault);
  if (fd < 0 && !fault.too_long) return fault;
  fault.too_long = false;  // a page of any size is sent
  // open_checked gives no descriptor for a page over its bound, yet the page did open, so it is
  // marked opened and the trial read is left out.
  if (fd < 0) {
    fault.opened = true;
    return fault;
  }
  char byte;
  // Opening is not proof enough: a folder opens for reading but fails here. `opened` stays true
  // beside the error, which tells a failed read from a failed open.
  if (read_some(fd, &byte, 1) < 0) fault.error = errno;
  close_fd(fd);
  return fault;
}

std::string too_long_text(std::string_view role, const file_fault& fault) {
  std::string bound = std::to_string(max_config_bytes >> 20) + " MiB kavrel-check reads";
  // A size over the bound was known before reading; a smaller one, or the empty fault
  // read_start_up_file passes, means the bound was met while reading.
  if (fault.size > max_config_bytes) {
    return "the " + std::string(role) + " is " + std::to_string(fault.size) + " bytes, over the " +
           bound + ": it is not checked";
  }
  return "the " + std::string(role) + " grows past the " + bound +
         " while it is read: the rest is not checked";
}

std::string special_file_text(std::string_view kind, std::string_view role) {
  std::string text = std::string(kind) + ", not a regular file: ";
  if (kind == "a FIFO") {
    text += "the request program's open waits for a writer, so the requests that reach this " +
            std::string(role) + " hang";
  } else if (kind == "a socket") {
    text += "the request program cannot open it";
  } else {
    text += "the request program reads it as a file, and a device such as /dev/zero never ends";
  }
  return text + "; kavrel-check does not read it";
}

file_fault read_tokens(
    const char* path, std::size_t head_room,
    const std::function<void(std::string_view head, std::size_t size, std::size_t line)>& take) {
  file_fault fault;
  int fd = open_checked(path, fault);
  if (fd < 0) return fault;
  {
    in_stream in(fd);
    token_reader tokens(in, line_counting::on);
    // Reused for each token, so `take` must copy the head if it wants it after the call.
    std::string head;
    std::int64_t bytes = 0;  // of the tokens read, and one separator each
    while (tokens.next()) {
      std::size_t line = tokens.line();
      std::size_t size = 0;
      head.clear();
      for (std::string_view piece = tokens.piece(); !piece.empty(); piece = tokens.piece()) {
        // Keeps at most head_room bytes while `size` counts them all: with room 5 and "abc" held,
        // the piece "defg" adds "de" and the size becomes 7. The min keeps the unsigned difference
        // from wrapping.
        head.append(piece.substr(0, head_room - std::min(head_room, head.size())));
        size += piece.size();
      }
      bytes += static_cast<std::int64_t>(size) + 1;
      // Tested before `take`, so the token that crosses the bound is not handed over.
      if (bytes > max_config_bytes) {
        fault.too_long = true;  // a file that grows, or one that never ends
        break;
      }
      take(head, size, line);
    }
    if (in.failed()) fault.error = errno;
  }
  close_fd(fd);
  return fault;
}

// Comment-like tokens ------------------------------------------------------

bool looks_like_comment(std::string_view token) {
  return token.starts_with('#') || token.starts_with(';') || token.starts_with("//");
}

void token_list::add(std::string_view head, std::size_t size, std::size_t line) {
  tokens_.push_back({static_cast<std::uint32_t>(arena_.size()),
                     static_cast<std::uint32_t>(head.size()), size,
                     static_cast<std::uint32_t>(line)});
  arena_.append(head);
}

std::vector<token_run> comment_runs(const token_list& tokens) {
  std::vector<token_run> runs;
  std::size_t i = 0;
  while (i < tokens.count()) {
    if (!looks_like_comment(tokens.head(i))) {
      ++i;
      continue;
    }
    // The run takes in the rest of the line, whatever its tokens look like: "/home/a # old entry"
    // gives a run of 3 from the "#" on. Runs come out in token order and do not overlap, which the
    // cursors of the callers rely on.
    std::size_t end = i + 1;
    while (end < tokens.count() && tokens[end].line == tokens[i].line) ++end;
    runs.push_back({i, end - i});
    i = end;
  }
  return runs;
}

std::string run_text(const token_list& tokens, const token_run& run) {
  std::string text;
  for (std::size_t i = run.first; i < run.first + run.count; ++i) {
    if (i > run.first) text += ' ';
    text += tokens.text(i);
  }
  return quoted(text);
}

// The accepted homes -------------------------------------------------------

namespace {

void report_home_entry(const char* homes_file, const token_list& tokens, std::size_t i,
                       const std::unordered_map<std::string_view, std::size_t>& first_line,
                       report& r) {
  std::string_view head = tokens.head(i);
  std::size_t line = tokens[i].line;
  if (tokens[i].size > accepted_home_room) {
    r.error(homes_file, line,
            "accepted home " +
                quoted(head_text(head.substr(0, accepted_home_room), tokens[i].size)) + " is " +
                std::to_string(tokens[i].size) + " bytes, over the " +
                std::to_string(accepted_home_room) +
                " an accepted home may have: it is never accepted");
    return;
  }
  // Needs first_line to hold the head of each token, or at() throws. The first entry of a home
  // finds its own line here; a repeat on a later line ends below, so its folder is not reported
  // again.
  std::size_t first = first_line.at(head);
  if (first != line) {
    r.warning(
        warning_code::repeated_home, homes_file, line,
        "accepted home " + quoted(head) + " repeats the entry of line " + std::to_string(first));
    return;
  }
  if (!head.starts_with('/')) {
    r.warning(warning_code::relative_home, homes_file, line,
              "accepted home " + quoted(head) +
                  " is relative: its start-up file is looked for from the folder the web "
                  "server starts the request program in");
  }
  struct stat st;
  int error = stat(std::string(head).c_str(), &st) != 0 ? errno : 0;
  if (error != 0 || !S_ISDIR(st.st_mode)) {
    r.warning(warning_code::missing_home, homes_file, line,
              "accepted home " + quoted(head) + " is not an existing folder (" +
                  (error != 0 ? std::strerror(error) : "not a directory") + ")");
  }
}

}  // namespace

bool home_is_accepted(const std::string& home, const char* homes_file) {
  file_fault fault;
  // Opened only to try it: is_accepted_home takes the name and reads the file itself, so a FIFO or
  // device has to be turned away before.
  int fd = open_checked(homes_file, fault);
  if (fd < 0) return false;
  close_fd(fd);
  return is_accepted_home(home, homes_file);
}

home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r) {
  home_facts facts{home, false};
  token_list tokens;
  file_fault fault = read_tokens(homes_file, path_room,
                                 [&](std::string_view head, std::size_t size, std::size_t line) {
                                   tokens.add(head, size, line);
                                 });
  // Keyed by views into the arena of `tokens`, so it is filled only after the last add, which
  // could move the arena. emplace leaves an earlier entry alone, so each head keeps its first
  // line.
  std::unordered_map<std::string_view, std::size_t> first_line;
  for (std::size_t i = 0; i < tokens.count(); ++i)
    first_line.emplace(tokens.head(i), tokens[i].line);
  std::vector<token_run> comments = comment_runs(tokens);
  std::size_t next_comment = 0;
  for (std::size_t i = 0; i < tokens.count(); ++i) {
    if (next_comment < comments.size() && comments[next_comment].first == i) {
      const token_run& run = comments[next_comment++];
      r.warning(
          warning_code::comment_home, homes_file, tokens[i].line,
          run_text(tokens, run) +
              " looks like a comment, but the accepted homes file has no comments: " +
              (run.count == 1 ? std::string("it is an accepted home")
                              : "its " + std::to_string(run.count) + " tokens are accepted homes"));
      // The loop adds one more: a run of 3 tokens from 4 sets i to 6, and the next token looked at
      // is 7.
      i += run.count - 1;
      continue;
    }
    report_home_entry(homes_file, tokens, i, first_line, r);
  }
  if (!fault.kind.empty()) {
    r.error(homes_file, 0,
            "the accepted homes file is " + special_file_text(fault.kind, "accepted homes file"));
  } else if (fault.too_long) {
    r.error(homes_file, 0, too_long_text("accepted homes file", fault));
  }
  if (!home) return facts;
  facts.accepted = fault.opened && is_accepted_home(*home, homes_file);
  if (facts.accepted) return facts;
  std::string text = "home " + quoted(*home) + " is not an accepted home";
  if (fault.error != 0 && !fault.opened) {
    text += " (cannot open this file: " + std::string(std::strerror(fault.error)) + ")";
  }
  text += ": requests that name it use " + std::string(start_up_file_location);
  r.error(homes_file, 0, text);
  return facts;
}

// The start-up file --------------------------------------------------------

error_page page_of_field(int field) {
  static constexpr error_page pages[] = {
      error_page::missing_users_file, error_page::missing_ok_file, error_page::missing_not_ok_file};
  // Path fields 1 to 3 stand at 0 to 2. The key, field 0, has no page and must not be passed.
  return pages[field - 1];
}

std::optional<std::size_t> start_up_file::token_of(const rule_entry& rule, int field) const {
  // A field the rule lacks may come from another rule. Numbers count from 1, places from 0: with
  // field 2 taken from rule 2, whose first token is 4, the answer is token 4 + 2 = 6.
  std::size_t source = rule.source_of(field);
  if (source == 0) return std::nullopt;
  return rules[source - 1].first_token + static_cast<std::size_t>(field);
}

std::string start_up_file::field_text(const rule_entry& rule, int field) const {
  std::optional<std::size_t> token = token_of(rule, field);
  return token ? tokens.text(*token) : std::string();
}

path_text start_up_file::path(const rule_entry& rule, int field) const {
  path_text path;
  if (std::optional<std::size_t> token = token_of(rule, field)) {
    path.assign(tokens.head(*token));
    if (tokens[*token].size > path_room) path.append("+");  // marks it over-long
  }
  return path;
}

std::size_t start_up_file::line_of(const rule_entry& rule, int field) const {
  std::optional<std::size_t> token = token_of(rule, field);
  return token ? tokens[*token].line : tokens[rule.first_token].line;
}

std::size_t start_up_file::rule_of_token(std::size_t token) const {
  // Finds the first rule that begins after the token and steps back one: with rules at 0, 4 and 8,
  // token 5 finds rule 3 and gives rule 2. The rules must be in file order and not empty, the
  // first beginning at or before the token.
  auto after =
      std::upper_bound(rules.begin(), rules.end(), token,
                       [](std::size_t t, const rule_entry& rule) { return t < rule.first_token; });
  return std::prev(after)->number;
}

namespace {

// False when the file grows past max_config_bytes while it is read.
bool read_rules(in_stream& in, start_up_file& file) {
  key_text key;
  path_text paths[rule_field_count - 1];
  rule_reader reader(in, key, paths[0], paths[1], paths[2], line_counting::on);
  std::int64_t bytes = 0;  // of the tokens read, and one separator each
  while (reader.next()) {
    rule_entry rule;
    rule.number = file.rules.size() + 1;
    rule.first_token = file.tokens.count();
    rule.fields = reader.fields();
    rule.key_overlong = key.overlong();
    // Only the fields the rule has are added, so field f of it is token first_token + f. The token
    // list copies the bytes, as the reader fills the same buffers again for the next rule.
    for (int f = 0; f < rule.fields; ++f) {
      std::string_view head = f == 0 ? key.view() : paths[f - 1].view();
      file.tokens.add(head, reader.token(f).size, reader.token(f).line);
      bytes += static_cast<std::int64_t>(reader.token(f).size) + 1;
    }
    file.rules.push_back(rule);
    if (bytes > max_config_bytes) return false;
  }
  return true;
}

// Marks each rule whose key an earlier used rule has.
void find_repeated_keys(start_up_file& file) {
  std::unordered_map<std::string_view, std::size_t> first_rule;
  for (rule_entry& rule : file.rules) {
    // The head of an over-long key is cut, so two equal heads would not prove two equal keys.
    if (rule.key_overlong) continue;
    auto [at, added] = first_rule.emplace(file.tokens.head(rule.first_token), rule.number);
    // emplace keeps the first rule: with keys a, b, a, a, rules 3 and 4 both point to rule 1.
    if (!added) rule.repeats_rule = at->second;
  }
}

// Which fields of which rules the run's tokens are read as.
std::string run_fields(const start_up_file& file, const token_run& run) {
  std::size_t last = run.first + run.count - 1;
  std::size_t first_rule = file.rule_of_token(run.first);
  std::size_t last_rule = file.rule_of_token(last);
  auto field_of = [&](std::size_t token, std::size_t rule) {
    return field_names[token - file.rules[rule - 1].first_token];
  };
  if (first_rule == last_rule) {
    std::vector<std::string> names;
    for (std::size_t t = run.first; t <= last; ++t) names.emplace_back(field_of(t, first_rule));
    return "read as the " + listed(names) + " of rule " + std::to_string(first_rule);
  }
  // A run over several rules is given by its two ends: tokens 2 to 6, with rules at 0 and 4, run
  // from the OK page of rule 1 to the OK page of rule 2.
  return "read as the " + std::string(field_of(run.first, first_rule)) + " of rule " +
         std::to_string(first_rule) + " to the " + std::string(field_of(last, last_rule)) +
         " of rule " + std::to_string(last_rule);
}

void report_comment_run(const start_up_file& file, std::string_view file_name, const token_run& run,
                        report& r) {
  // Tokens are dealt out to rules four at a time, so whole rules' worth moves nothing: 8 tokens
  // shift 0, 6 tokens shift 2 fields.
  std::size_t shift = run.count % rule_field_count;
  std::string text =
      run_text(file.tokens, run) +
      " looks like a comment, but the start-up file has no comments: " +
      (run.count == 1 ? "its token is " : "its " + std::to_string(run.count) + " tokens are ") +
      run_fields(file, run);
  if (shift == 0) {
    text += "; the tokens after it keep their places";
  } else {
    text += ", and every later token moves " + counted(shift, "field") + " on";
  }
  r.warning(warning_code::comment_token, file_name, file.tokens[run.first].line, text);
}

void report_overlong_fields(const start_up_file& file, std::string_view file_name,
                            const rule_entry& rule, report& r) {
  const token_list& t = file.tokens;
  if (rule.key_overlong) {
    r.error(file_name, t[rule.first_token].line,
            "key " + quoted(t.text(rule.first_token)) + " is " +
                std::to_string(t[rule.first_token].size) + " bytes, over the " +
                std::to_string(key_room) + " a key may have: no request can select this rule");
  }
  // Stops at the fields the rule has itself, so a path taken from another rule is reported once,
  // where it is written.
  for (int f = 1; f < rule.fields; ++f) {
    std::size_t token = rule.first_token + static_cast<std::size_t>(f);
    if (t[token].size <= path_room) continue;
    r.error(file_name, t[token].line,
            "the " + std::string(field_names[f]) + " path of rule " +
                quoted(t.text(rule.first_token)) + " is " + std::to_string(t[token].size) +
                " bytes, over the " + std::to_string(path_room) +
                " a path may have: its requests end with " + page_name(page_of_field(f)));
  }
}

void report_incomplete(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, report& r) {
  std::vector<std::string> lacking;
  for (int f = rule.fields; f < rule_field_count; ++f) lacking.emplace_back(field_names[f]);
  std::string text = "the last rule, key " + quoted(file.field_text(rule, 0)) + ", has " +
                     std::to_string(rule.fields) + " of 4 fields: ";
  // Rule 1 has nothing before it to take from, so its missing fields are empty and the first of
  // them decides the page.
  if (rule.number == 1) {
    text += "its " + listed(lacking) + (lacking.size() == 1 ? " is" : " are") +
            " empty, so its requests end with " + page_name(page_of_field(rule.fields));
  } else {
    std::vector<std::string> values;
    for (int f = rule.fields; f < rule_field_count; ++f) {
      values.push_back(quoted(file.field_text(rule, f)));
    }
    text += "it takes its " + listed(lacking) + " from rule " + std::to_string(rule.number - 1) +
            " (" + listed(values) + ")";
  }
  r.error(file_name, file.tokens[rule.first_token].line, text);
}

}  // namespace

start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r) {
  start_up_file file;
  std::string name = buffer_text(path);
  std::string every = "every request ends with " + page_name(error_page::missing_start_up_file);
  if (path.overlong()) {
    r.error(name, 0,
            "the start-up file's path is " + std::to_string(full_size) + " bytes, over the " +
                std::to_string(path_room) + " a path may have: " + every);
    return file;
  }
  file_fault fault;
  int fd = open_checked(path.c_str(), fault);
  if (fd < 0) {
    if (!fault.kind.empty()) {
      r.error(name, 0, "the start-up file is " + special_file_text(fault.kind, "start-up file"));
    } else if (fault.too_long) {
      r.error(name, 0, too_long_text("start-up file", fault));
    } else {
      r.error(name, 0,
              "cannot open the start-up file (" + std::string(std::strerror(fault.error)) +
                  "): " + every);
    }
    return file;
  }
  int read_error = 0;
  {
    in_stream in(fd);
    if (!read_rules(in, file)) r.error(name, 0, too_long_text("start-up file", {}));
    if (in.failed()) read_error = errno;
  }
  close_fd(fd);
  // Done once the tokens are all in: the keys are compared as views into the arena, and a run may
  // reach across rules.
  find_repeated_keys(file);
  file.comments = comment_runs(file.tokens);
  // A file cut off at the size bound still counts as readable; one whose read failed does not.
  file.readable = read_error == 0;
  if (read_error != 0) {
    r.error(name, 0,
            "cannot read the start-up file (" + std::string(std::strerror(read_error)) +
                "): the rules behind the fault count as absent");
  } else if (file.rules.empty()) {
    r.warning(warning_code::no_rules, name, 0,
              "the start-up file holds no rule: every request ends with " +
                  page_name(error_page::missing_key));
  }
  return file;
}

void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, std::size_t& next_comment, report& r) {
  std::size_t end = rule.first_token + static_cast<std::size_t>(rule.fields);
  // The cursor is the caller's and moves on over the calls, so rules must come in file order, from
  // cursor 0. A run is told with the rule it starts in, even when it reaches into the next.
  while (next_comment < file.comments.size() && file.comments[next_comment].first < end) {
    report_comment_run(file, file_name, file.comments[next_comment++], r);
  }
  report_overlong_fields(file, file_name, rule, r);
  if (rule.repeats_rule != 0) {
    const rule_entry& first = file.rules[rule.repeats_rule - 1];
    r.warning(warning_code::repeated_key, file_name, file.tokens[rule.first_token].line,
              "key " + quoted(file.field_text(rule, 0)) + " repeats the key of rule " +
                  std::to_string(first.number) + " (line " +
                  std::to_string(file.tokens[first.first_token].line) +
                  "): this rule is never used");
  }
  if (rule.fields < rule_field_count) report_incomplete(file, file_name, rule, r);
}

}  // namespace kavrel::check
