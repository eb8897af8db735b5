// kavrel-check: reads the KAVREL configuration with the request program's
// own code and tells the administrator what it means. The command line and
// main.
#include "check/check.hpp"

#include <unistd.h>
#include <string_view>

#include "base/sys.hpp"

#ifndef KAVREL_ACCEPTED_HOMES_FILE
#error "KAVREL_ACCEPTED_HOMES_FILE must name the accepted homes file"
#endif

namespace kavrel::check {

namespace {

// Takes the value of an option that needs one; false when there is none.
bool take_value(int argc, char** argv, int& i, std::string& value) {
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

std::string check_operands(const options& o) {
  std::size_t n = o.operands.size();
  switch (o.what) {
    case command::check:
      return n == 0 ? "" : "unknown command " + quoted(o.operands[0]);
    case command::explain:
      return n == 2 ? "" : "explain needs a KEY and a CLIENT";
    case command::log:
      return n <= 1 ? "" : "log takes at most one FILE";
    case command::help:
      return "";
  }
  return "";
}

}  // namespace

parsed_command_line parse_command_line(int argc, char** argv, const char* built_in_homes_file) {
  parsed_command_line parsed;
  options& o = parsed.opts;
  o.homes_file = built_in_homes_file;
  bool options_ended = false;
  bool command_seen = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string value;
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!command_seen && o.operands.empty() && (arg == "explain" || arg == "log")) {
        o.what = arg == "explain" ? command::explain : command::log;
        command_seen = true;
      } else {
        o.operands.emplace_back(arg);
      }
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      o.what = command::help;
      return parsed;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--home" || arg == "--homes-file") {
      if (!take_value(argc, argv, i, value)) {
        parsed.error = "option " + std::string(arg) + " needs a value";
        return parsed;
      }
      if (arg == "--homes-file") {
        o.homes_file = value;
      } else if (value.empty()) {
        o.home.reset();  // an empty Home names no home
      } else {
        o.home = value;
      }
    } else {
      parsed.error = "unknown option " + quoted(arg);
      return parsed;
    }
  }
  parsed.error = check_operands(o);
  return parsed;
}

std::string help_text(const char* built_in_homes_file) {
  return std::string(
             "usage: kavrel-check [--home DIR] [--json]\n"
             "       kavrel-check explain KEY CLIENT [--home DIR] [--json]\n"
             "       kavrel-check log [FILE] [--home DIR] [--json]\n"
             "\n"
             "Reads the KAVREL configuration exactly as the request program does.\n"
             "\n"
             "  (no command)  lists the rules of the start-up file of DIR (or of the\n"
             "                default location) and reports errors and warnings as\n"
             "                FILE:LINE: error: TEXT on standard error\n"
             "  explain       which rule KEY selects and how CLIENT, a host name or\n"
             "                an address, is answered by a request naming DIR\n"
             "  log           a summary of the access log FILE (default: the access\n"
             "                log of DIR, or of the default location)\n"
             "\n"
             "options:\n"
             "  --home DIR         the Home a form names; none by default\n"
             "  --homes-file FILE  the accepted homes file (default:\n"
             "                     ") +
         shown(built_in_homes_file) +
         ")\n"
         "  --json             the same facts as one JSON object on standard output\n"
         "  --help             this text\n"
         "\n"
         "exit status: 0 clean, 1 warnings only, 2 errors or a wrong command line;\n"
         "explain: 0 granted, 1 denied, 2 an error page or a page that cannot be read.\n";
}

std::string usage_error_text(const std::string& error) {
  return "kavrel-check: " + error + "\nTry 'kavrel-check --help'.\n";
}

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
