// kavrel-check: the road of one request as the request program takes it:
// the home, the rule its key selects, the opening of the rule's files,
// the decision for the client and the page it sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "base/rooms.hpp"
#include "check/common/rule_fields.hpp"
#include "reply/reply.hpp"

namespace kavrel::check {

// The road of one request, as the request program takes it.
struct explanation {
  std::string key;
  std::string client;
  std::optional<std::string> home;
  bool home_accepted = false;
  bool home_unreadable = false;  // the homes file cannot be read: the request ends there
  key_text form_key;
  identity_text identity;
  path_text start_up, log, users, ok_page, not_ok_page;
  std::optional<error_page> page;  // the error page that ends the request
  std::string page_value;
  std::size_t rule_number = 0;  // 0 until a rule is selected
  std::size_t rule_line = 0;
  std::optional<access_decision> decision;
  std::optional<granting_pattern> pattern;     // the pattern that grants
  std::string reason;                          // the decision, in words
  int page_error = 0;                          // of reading the page the decision chooses
  std::uint64_t page_size = 0, page_hash = 0;  // of the bytes of the page sent
  std::string special;     // a file the request program would wait on or read without end, in words
  int log_error = 0;       // with which the log cannot be written (set by explain alone)
  bool log_waits = false;  // the log is a FIFO, whose open waits (set by explain alone)

  rule_paths paths() { return {start_up, log, users, ok_page, not_ok_page}; }
  const path_text& path(rule_field field) const;
  // The page the decision sends.
  const path_text& page_path() const;
};

class start_up_indexes;

// The first half of a request with `key` that names the home: the lookup
// of its rule and the opening of the rule's files, as the request program
// does them with the home when the homes file accepts it, or always when
// `home_trusted` (a copy of a site with its candidate changes). The rule
// is found through the start-up file's index when `indexes` are
// given (the file read once), as the core's lookup finds it; else by the
// core's lookup.
explanation look_up_request(const std::string& key, const std::optional<std::string>& home,
                            const std::string& homes_file, bool home_trusted = false,
                            start_up_indexes* indexes = nullptr);

class pattern_index;

// The second half: the decision for `client` and the page it sends, when
// the lookup let the request go on. The users file is matched through its
// `index` when one is given (built from the same file, read whole), which
// decides as the core's matching does; else by the core's matching.
void decide_request(explanation& e, const std::string& client,
                    const pattern_index* index = nullptr);

// Decides a request with `key` from `client`: look_up_request, then
// decide_request.
explanation explain_request(const std::string& key, const std::string& client,
                            const std::optional<std::string>& home, const std::string& homes_file,
                            bool home_trusted = false);

}  // namespace kavrel::check
