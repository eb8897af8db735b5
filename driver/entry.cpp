#include "driver/entry.hpp"

#include <new>
#include <string_view>

#include <unistd.h>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/reply_page.hpp"
#include "access/rule_lookup.hpp"
#include "base/process.hpp"
#include "base/sys.hpp"
#include "base/version.hpp"
#include "driver/confinement.hpp"
#include "driver/signals.hpp"
#include "form/form_reader.hpp"
#include "reply/reply.hpp"

namespace kavrel {

namespace {

// After each confinement step: nothing, except in the test program of the
// confinement, which builds this file with its probe.
void after_confinement_step([[maybe_unused]] confinement_step step) {
#ifdef KAVREL_CONFINEMENT_PROBE
  probe_confinement(step);
#endif
}

[[noreturn]] void reject_command_line() {
  constexpr std::string_view text = "kavrel: wrong command line\nsyntax: kavrel [-v]\n";
  write_all(STDERR_FILENO, text.data(), text.size());
  end_process(-1);
}

[[noreturn]] void show_version() {
  reply_out.put("kavrel: NAME = \"");
  reply_out.put(program_name);
  reply_out.put("\", VERSION = \"");
  reply_out.put(program_version);
  reply_out.put("\",\n");
  end_process(0);
}

[[noreturn]] void serve_request() {
  // Whatever signal the web server sends at its own time limit (SIGTERM is
  // ignored), a run that never ends, on a configuration file that is a
  // device, say, ends here.
  limit_cpu_time(request_cpu_seconds);
  // A request that is no form submission, a GET among them, ends at its
  // page before anything is read: it opens no file for the first step. A
  // build without confinement does not even ask.
  if (confinement_built() && form_body_expected()) confine_writing();
  after_confinement_step(confinement_step::start);
  send_reply_header();
  read_form();
  find_access_rule();
  confine_to_rule();
  after_confinement_step(confinement_step::rule);
  access_decision decision = decide_access();
  write_access_log(decision);
  send_page_file(decision);
  end_process(0);
}

}  // namespace

// A test build may end a run on the clock sooner.
#ifdef KAVREL_WALL_SECONDS
constexpr unsigned wall_seconds = KAVREL_WALL_SECONDS;
#else
constexpr unsigned wall_seconds = request_wall_seconds;
#endif

void run_kavrel(int argc, char** argv, const char* homes_file) {
  install_signal_handlers();
  // A run that waits for ever, where the CPU-time limit never comes, ends
  // here too.
  limit_wall_time(wall_seconds);
  std::set_new_handler(out_of_memory);
  accepted_homes_file = homes_file;
  // The version and the rejected run take the same filter as a request.
  confine_from_start();
  if (argc > 2) reject_command_line();
  if (argc == 2) {
    std::string_view arg = argv[1];
    if (arg == "-v" || arg == "-V") show_version();
    reject_command_line();
  }
  serve_request();
}

}  // namespace kavrel
