// kavrel-check: the access logs read as one: any number of files, plain or
// gzip-compressed (told by their first bytes), "-" for standard input, the
// requests of all of them merged by date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/common/options.hpp"
#include "check/common/report.hpp"
#include "check/log/entry.hpp"

namespace kavrel::check {

// One request of the logs, as the merge hands it over.
struct logged_request {
  log_entry entry;                   // its date stays valid until the next request is taken
  std::optional<std::int64_t> when;  // the seconds of its date; none without one
  std::size_t file = 0;              // index of its log in the list opened
  std::size_t line = 0;              // in that log, from 1
};

// What was read of one log.
struct log_file_facts {
  std::string name;  // as given; "-" for standard input
  bool readable = false;
  bool compressed = false;
  std::size_t bad_lines = 0;  // lines not in the format
};

class log_reader;

// The logs of a list, read together. A log that cannot be opened is an
// error of the report and gives no request; lines not in the format are
// warnings (the first ten of each log one by one, then a count).
//
// Requests come in date order across the logs: at each step the earliest
// of the next request of every log, the earlier log in the list first
// among equal dates. A log's own requests keep their order, and a request
// without a date stands where its log has it. Memory holds one line of
// each log, whatever their lengths.
class log_input {
 public:
  log_input(const std::vector<std::string>& paths, report& r);
  ~log_input();
  log_input(const log_input&) = delete;
  log_input& operator=(const log_input&) = delete;

  // The next request, valid until the next call; null at the end of every
  // log.
  const logged_request* next();

  std::size_t size() const { return facts_.size(); }
  // Final once next() has returned null.
  const log_file_facts& file(std::size_t index) const { return facts_[index]; }

 private:
  void advance(std::size_t reader);

  std::vector<log_file_facts> facts_;
  std::vector<std::unique_ptr<log_reader>> readers_;
  std::vector<std::size_t> heap_;     // of readers with a request waiting
  std::optional<std::size_t> taken_;  // the reader whose request was handed out last
};

// The log of a home: its location below the accepted home, or the default.
std::string log_of_home(const options& o);

// Reads the logs, calling `take` for each request in date order. False
// when none of them could be opened.
bool read_logs(const std::vector<std::string>& paths, report& r,
               const std::function<void(const logged_request&)>& take,
               std::vector<log_file_facts>* facts = nullptr);

}  // namespace kavrel::check
