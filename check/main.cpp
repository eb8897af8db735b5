// kavrel-check: reads the KAVREL configuration with the request program's
// own code and tells the administrator what it means.
#include <unistd.h>

#include "base/sys.hpp"
#include "check/check_command.hpp"
#include "check/command_line.hpp"
#include "check/explain.hpp"
#include "check/log_summary.hpp"
#include "check/report.hpp"

#ifndef KAVREL_ACCEPTED_HOMES_FILE
#error "KAVREL_ACCEPTED_HOMES_FILE must name the accepted homes file"
#endif

namespace kavrel::check {
namespace {

command_output run_command(const options& o) {
  switch (o.what) {
    case command::explain:
      return run_explain_command(o);
    case command::log:
      return run_log_command(o);
    case command::help:
      return {help_text(KAVREL_ACCEPTED_HOMES_FILE), "", status_clean};
    case command::check:
      break;
  }
  return run_check_command(o);
}

}  // namespace
}  // namespace kavrel::check

int main(int argc, char** argv) {
  using namespace kavrel::check;
  parsed_command_line parsed = parse_command_line(argc, argv, KAVREL_ACCEPTED_HOMES_FILE);
  command_output output = parsed.error.empty()
                              ? run_command(parsed.opts)
                              : command_output{"", usage_error_text(parsed.error), status_errors};
  kavrel::write_all(STDOUT_FILENO, output.out.data(), output.out.size());
  kavrel::write_all(STDERR_FILENO, output.err.data(), output.err.size());
  return output.status;
}
