/*
 * Scans the accepted homes file for entries too long ever to match, then looks the given home up
 * in the same file, sending what it finds to the report and handing back whether the home is
 * accepted.
 */
#include "check/accepted_homes.hpp"

#include <cerrno>
#include <cstring>

#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/sys.hpp"
#include "check/display.hpp"

namespace kavrel::check {

namespace {

// The entries longer than any accepted home; the error of the file's
// opening, or 0.
int report_overlong_entries(const char* homes_file, report& r) {
  int fd = open_for_reading(homes_file);
  if (fd < 0) return errno;
  {
    in_stream in(fd);
    std::string scratch;
    std::string_view entry;
    std::size_t line = 1;
    while (next_token(in, scratch, entry, line)) {
      // An entry of exactly the room still counts: with room for 231 bytes, 231 passes and 232 is
      // reported.
      if (entry.size() <= accepted_home_room) continue;
      // Holds only the front of the entry, so the message stays short however long the entry is;
      // its full size is given beside it.
      text_buffer<accepted_home_room> head;
      head.assign(entry);
      r.error(homes_file, line,
              "accepted home " + quoted(buffer_text(head)) + " is " + std::to_string(entry.size()) +
                  " bytes, over the " + std::to_string(accepted_home_room) +
                  " an accepted home may have: it is never accepted");
    }
  }
  close_fd(fd);
  return 0;
}

}  // namespace

home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r) {
  home_facts facts{home, false};
  // Runs before the test for a home, so overlong entries are reported even when no home is given.
  // A failed opening is kept for the message below, and without a home it goes unreported.
  int open_error = report_overlong_entries(homes_file, r);
  if (!home) return facts;
  facts.accepted = is_accepted_home(*home, homes_file);
  if (facts.accepted) return facts;
  std::string text = "home " + quoted(*home) + " is not an accepted home";
  if (open_error != 0) {
    text += " (cannot open this file: " + std::string(std::strerror(open_error)) + ")";
  }
  text += ": requests that name it use " + std::string(start_up_file_location);
  r.error(homes_file, 0, text);
  return facts;
}

}  // namespace kavrel::check
