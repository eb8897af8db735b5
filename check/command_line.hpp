// kavrel-check's command line: the command, its operands and options
// read and checked, and the text of --help.
#pragma once

#include <string>

#include "check/common/options.hpp"

namespace kavrel::check {

struct parsed_command_line {
  options opts;
  std::string error;  // not empty when the command line is wrong
};

// The command line of argv, the accepted homes file the built-in one
// unless --homes-file names another.
parsed_command_line parse_command_line(int argc, char** argv, const char* built_in_homes_file);

// The text of --help, which names the built-in accepted homes file.
std::string help_text(const char* built_in_homes_file);

}  // namespace kavrel::check
