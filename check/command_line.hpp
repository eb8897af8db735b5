// The command line of kavrel-check and its help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrel::check {

enum class command { check, explain, log, help };

struct options {
  command what = command::check;
  bool json = false;
  std::optional<std::string> home;  // --home DIR
  std::string homes_file;           // --homes-file FILE, or the built-in one
  std::vector<std::string> operands;
};

struct parsed_command_line {
  options opts;
  std::string error;  // not empty when the command line is wrong
};

parsed_command_line parse_command_line(int argc, char** argv, const char* built_in_homes_file);

std::string help_text(const char* built_in_homes_file);

// What a wrong command line gets on standard error.
std::string usage_error_text(const std::string& error);

}  // namespace kavrel::check
