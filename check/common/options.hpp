// kavrel-check: what every command shares: the command named and the
// options of the command line.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/common/report.hpp"

namespace kavrel::check {

enum class command { check, explain, log, replay, admits, expect, help, version };

struct options {
  command what = command::check;
  bool json = false;
  std::optional<std::string> home;     // --home DIR
  std::string homes_file;              // --homes-file FILE, or the built-in one
  std::optional<std::string> as_user;  // --as USER
  std::optional<std::string> since;    // --since DATE (replay)
  std::optional<std::string> html;     // --html FILE (log)
  std::optional<std::string> key;      // --key KEY (admits)
  // --map LIVE=CANDIDATE: files under LIVE are read under CANDIDATE
  std::optional<std::pair<std::string, std::string>> map;
  bool patterns = false;    // --patterns (log)
  allowed_codes allowed{};  // -Wno-CODE, --allow CODE
  std::vector<std::string> operands;
  bool options_ended = false;  // a "--" came: every later word is an operand
};

}  // namespace kavrel::check
