// What a command of kavrel-check writes and the status it ends with.
#pragma once

#include <string>

namespace kavrel::check {

struct command_output {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = 0;
};

}  // namespace kavrel::check
