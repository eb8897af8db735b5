// kavrel-check: the accepted homes file walked once by the core's reader:
// the traps of its entries, and whether the home given is one of them.
#include "check/lint/homes.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "access/accepted_homes.hpp"
#include "access/tokens.hpp"
#include "base/streams.hpp"
#include "base/sys.hpp"
#include "check/common/files.hpp"
#include "check/common/texts.hpp"
#include "check/lint/comments.hpp"

namespace kavrel::check {

namespace {

// An entry too long to be accepted: an error, and nothing more to say.
bool report_overlong_home(const char* homes_file, const token_list& tokens, std::size_t i,
                          report& r) {
  if (tokens[i].size <= accepted_home_room) return false;
  r.error(homes_file, tokens[i].line,
          "accepted home " +
              quoted(head_text(tokens.head(i).substr(0, accepted_home_room), tokens[i].size)) +
              " is " + std::to_string(tokens[i].size) + " bytes, over the " +
              std::to_string(accepted_home_room) +
              " an accepted home may have: it is never accepted");
  return true;
}

void report_missing_home(const char* homes_file, std::string_view head, std::size_t line,
                         report& r) {
  struct stat st;
  int error = stat(std::string(head).c_str(), &st) != 0 ? errno : 0;
  if (error == 0 && S_ISDIR(st.st_mode)) return;
  r.warning(warning_code::missing_home, homes_file, line,
            "accepted home " + quoted(head) + " is not an existing folder (" +
                (error != 0 ? std::strerror(error) : "not a directory") + ")");
}

void report_home_entry(const char* homes_file, const token_list& tokens, std::size_t i,
                       const std::unordered_map<std::string_view, std::size_t>& first_line,
                       report& r) {
  if (report_overlong_home(homes_file, tokens, i, r)) return;
  std::string_view head = tokens.head(i);
  std::size_t line = tokens[i].line;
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
  report_missing_home(homes_file, head, line, r);
}

// Each entry of the homes file, and each run of comment-like entries.
void report_home_entries(const char* homes_file, const token_list& tokens, report& r) {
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
      i += run.count - 1;
      continue;
    }
    report_home_entry(homes_file, tokens, i, first_line, r);
  }
}

// The entries of the homes file as the core's reader walks it, the file
// opened as kavrel-check opens files; and whether the home is one of them.
struct homes_walk {
  token_list entries;
  file_fault fault;
  bool found = false;        // an entry equals the home
  bool read_failed = false;  // the reading ended at a failed read
};

homes_walk walk_homes(const char* homes_file, const std::optional<std::string>& home) {
  homes_walk walk;
  int fd = open_checked(homes_file, walk.fault);
  if (fd < 0) return walk;
  {
    in_stream in(fd);
    homes_reader homes(in, line_counting::on);
    home_text entry;
    std::int64_t bytes = 0;  // of the entries read, and one separator each
    while (homes.next(entry)) {
      bytes += static_cast<std::int64_t>(homes.size()) + 1;
      if (bytes > max_config_bytes) {
        walk.fault.too_long = true;  // a file that grows while it is read
        break;
      }
      walk.entries.add(entry.view(), homes.size(), homes.line());
      walk.found = walk.found || (home && entry.equals(*home));
    }
    walk.read_failed = homes.failed();
  }
  close_fd(fd);
  return walk;
}

// What the request program makes of the home, as the walk found it.
home_answer answer_of(const homes_walk& walk) {
  if (!walk.fault.opened) {
    return walk.fault.error == ENOENT ? home_answer::not_accepted : home_answer::unreadable;
  }
  if (walk.found) return home_answer::accepted;
  return walk.read_failed ? home_answer::unreadable : home_answer::not_accepted;
}

// The home given, which the homes file does not accept.
void report_home_not_accepted(const std::string& home, const homes_walk& walk,
                              const char* homes_file, report& r) {
  const file_fault& fault = walk.fault;
  std::string text = "home " + quoted(home) + " is not an accepted home";
  if (fault.error != 0 && !fault.opened) {
    text += " (cannot open this file: " + std::string(std::strerror(fault.error)) + ")";
  }
  // Only a missing homes file sends a request to the fixed location.
  if (fault.kind.empty() && answer_of(walk) == home_answer::unreadable) {
    text += ": requests that name it end at the error page \"Missing start-up file\"";
  } else {
    text += ": requests that name it use " + std::string(start_up_file_location);
  }
  r.error(homes_file, 0, text);
}

}  // namespace

home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r) {
  homes_walk walk = walk_homes(homes_file, home);
  const file_fault& fault = walk.fault;
  report_home_entries(homes_file, walk.entries, r);
  if (!fault.kind.empty()) {
    r.error(homes_file, 0,
            "the accepted homes file is " + special_file_text(fault.kind, "accepted homes file"));
  } else if (fault.too_long) {
    r.error(homes_file, 0, too_long_text("accepted homes file", fault));
  }
  home_facts facts{home, false};
  if (!home) return facts;
  facts.accepted = answer_of(walk) == home_answer::accepted;
  if (!facts.accepted) report_home_not_accepted(*home, walk, homes_file, r);
  return facts;
}

}  // namespace kavrel::check
