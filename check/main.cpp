// kavrel-check: reads the KAVREL configuration with the request program's
// own code and tells the administrator what it means. Its main: the
// command line read, the command run, and no exception let out.
#include <unistd.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "base/streams.hpp"
#include "base/version.hpp"
#include "check/answer/explain.hpp"
#include "check/command_line.hpp"
#include "check/common/core_opens.hpp"
#include "check/common/path_map.hpp"
#include "check/confinement.hpp"
#include "check/exposure/admits_command.hpp"
#include "check/exposure/expect_command.hpp"
#include "check/lint/check_command.hpp"
#include "check/log/log_command.hpp"
#include "check/log/replay.hpp"

#ifndef KAVREL_ACCEPTED_HOMES_FILE
#error "KAVREL_ACCEPTED_HOMES_FILE must name the accepted homes file"
#endif

namespace kavrel::check {

namespace {

constinit out_stream standard_out(STDOUT_FILENO);
constinit out_stream standard_err(STDERR_FILENO);

// The version text of kavrel-check: that of the request program.
std::string version_text() {
  return std::string("kavrel-check ") + program_version + "\n";
}

int run_command(const options& o) {
  if (o.map) {
    set_path_map(o.map->first, o.map->second);
    // replay follows the map for the candidate's replies only; log reads
    // the log it is given.
    follow_path_map(o.what == command::check || o.what == command::explain ||
                    o.what == command::admits || o.what == command::expect);
  }
  switch (o.what) {
    case command::explain:
      return run_explain_command(o, standard_out, standard_err);
    case command::log:
      return run_log_command(o, standard_out, standard_err);
    case command::replay:
      return run_replay_command(o, standard_out, standard_err);
    case command::admits:
      return run_admits_command(o, standard_out, standard_err);
    case command::expect:
      return run_expect_command(o, standard_out, standard_err);
    case command::help:
      standard_out.put(help_text(KAVREL_ACCEPTED_HOMES_FILE));
      return status_clean;
    case command::version:
      standard_out.put(version_text());
      return status_clean;
    case command::check:
      break;
  }
  return run_check_command(o, standard_out, standard_err);
}

// After a failure part-way (a JSON document written in part was ended
// validly as it was given up): the failure told on standard error.
void end_after_failure(std::string_view why) {
  standard_out.flush();
  standard_err.put("kavrel-check: " + std::string(why) + "\n");
}

// Runs the command line; no exception leaves it.
int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--confinement") {
    standard_out.put(confinement_report());
    return confinement_status();
  }
  try {
    parsed_command_line parsed = parse_command_line(argc, argv, KAVREL_ACCEPTED_HOMES_FILE);
    if (!parsed.error.empty()) {
      standard_err.put("kavrel-check: " + parsed.error + "\nTry 'kavrel-check --help'.\n");
      return status_errors;
    }
    return run_command(parsed.opts);
  } catch (const std::bad_alloc&) {
    end_after_failure("out of memory");
  } catch (const std::exception& e) {
    end_after_failure(e.what());
  } catch (...) {
    end_after_failure("an unknown fault");
  }
  return status_errors;
}

}  // namespace

}  // namespace kavrel::check

int main(int argc, char** argv) {
  // The core's lookup and matching never open a FIFO or a device here,
  // which would block or never end.
  kavrel::check::core_opens_guarded guarded;
  int status = kavrel::check::run(argc, argv);
  kavrel::check::standard_out.flush();
  kavrel::check::standard_err.flush();
  return status;
}
