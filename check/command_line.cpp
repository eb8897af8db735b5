// kavrel-check's command line: the command, its operands and options
// read and checked, and the text of --help.
#include "check/command_line.hpp"

#include <optional>
#include <string_view>

#include "check/common/dates.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// The operands of explain when there are not two: what it got, and that
// after "--" every word is one.
std::string explain_operands_text(const options& o) {
  // Two operands never get here, so past this line there are at least three words, and the message
  // lists them.
  if (o.operands.size() < 2) return "explain needs a KEY and a CLIENT";
  std::string words;
  for (const std::string& word : o.operands) {
    if (!words.empty()) words += ' ';
    words += quoted(word);
  }
  // In "explain KEY HOST -- --json" the last word is an operand, which makes three. The hint about
  // '--' is added only when one was given, since it explains why something that looks like an
  // option was counted.
  return "explain takes a KEY and a CLIENT, and got " + std::to_string(o.operands.size()) +
         " words: " + words +
         (o.options_ended ? " (after '--' every word is a KEY or a CLIENT; put options before it)"
                          : "");
}

// Returns the error text, empty when the number of operands suits the command.
std::string check_operands(const options& o) {
  std::size_t n = o.operands.size();
  switch (o.what) {
    case command::check:
      // The check takes no operands, and take_word files a word it does not know as an operand. A
      // mistyped "explian KEY CLIENT" therefore arrives here with the wrong command name as its
      // first operand.
      return n == 0 ? "" : "unknown command " + quoted(o.operands[0]);
    case command::explain:
      return n == 2 ? "" : explain_operands_text(o);
    case command::expect:
      return n == 1 ? "" : "expect needs one FILE of expectations";
    case command::admits:
      // Naming neither is allowed: admits then falls back to the users files of the rules.
      return n > 0 && o.key ? "admits takes USERS-FILE... or --key KEY, not both" : "";
    case command::log:  // any number of logs
    case command::replay:
    case command::help:
    case command::version:
      return "";
  }
  // Reached only by a value outside the listed commands. As the switch has no default label, a
  // compiler that warns about unhandled enumerators can point out a command added later.
  return "";
}

// Where an option may stand: --html only with log, --since only with
// replay, --as not with log.
std::string check_option_places(const options& o) {
  // The first test that fails supplies the only message, so a misplaced --since is reported as
  // misplaced before its date is looked at.
  if (o.html && o.what != command::log) return "--html is an option of log";
  if (o.patterns && o.what != command::log) return "--patterns is an option of log";
  if (o.since && o.what != command::replay) return "--since is an option of replay";
  if (o.key && o.what != command::admits) return "--key is an option of admits";
  if (o.as_user && (o.what == command::admits || o.what == command::expect))
    return "--as is an option of the check, explain and replay";
  if (o.as_user && o.what == command::log)
    return "--as is an option of the check, explain and replay";
  // Layout first, existence second, so that each mistake gets its own message: "2026-1-5" stops
  // here for its missing digits, while "2026-13-45" has the right layout and is refused by the
  // next test.
  if (o.since && !is_iso_date(*o.since)) {
    return "--since takes a local date as YYYY-MM-DD, YYYY-MM-DDTHH, YYYY-MM-DDTHH:MM or "
           "YYYY-MM-DDTHH:MM:SS, without a zone, such as 2026-12-21 or 2026-12-21T08:30:00; "
           "not " +
           quoted(*o.since);
  }
  if (o.since && !is_possible_iso_date(*o.since)) {
    return "--since needs a date that exists, such as 2026-12-21 or 2026-12-21T08:30:00; not " +
           quoted(*o.since);
  }
  return "";
}

// Silences a warning code; false when there is no such code.
bool allow(options& o, std::string_view name) {
  std::optional<warning_code> code = code_named(name);
  // The enum value of the code is its index into allowed, so that array needs a place for each
  // warning code.
  if (code) o.allowed[static_cast<std::size_t>(*code)] = true;
  return code.has_value();
}

// An option with a value: --home DIR or --home=DIR.
bool option_value(std::string_view arg, std::string_view name, int argc, char** argv, int& i,
                  std::optional<std::string>& value, std::string& error) {
  // True means that arg is this option, even when its value is missing: error is then set and
  // value stays empty. The caller must look at value before using it.
  if (arg == name) {
    if (i + 1 >= argc) {
      error = "option " + std::string(name) + " needs a value";
    } else {
      // The next argument is taken whatever it looks like: "--home --json" names a home called
      // "--json". Moving i on keeps the parse loop from reading the value again as a word or an
      // option.
      value = argv[++i];
    }
    return true;
  }
  // The byte after the name has to be '=', which keeps "--homes-file=F" from matching "--home": at
  // index 6 it has an 's'. The size test comes first so that this index exists. "--home=" matches
  // and gives an empty value.
  if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

// The options without a value; false when arg is none of them.
bool take_flag(std::string_view arg, options& o) {
  // Flags match as whole words, so "--json=1" is not taken here and ends up as an unknown option.
  if (arg == "--help" || arg == "-h") {
    o.what = command::help;
  } else if (arg == "--version") {
    o.what = command::version;
  } else if (arg == "--json") {
    o.json = true;
  } else if (arg == "--patterns") {
    o.patterns = true;
  } else {
    return false;
  }
  return true;
}

void allow_named(std::string_view name, parsed_command_line& p) {
  // Setting error is what ends the parse: the loop in parse_command_line stops at the first one.
  if (!allow(p.opts, name)) p.error = "unknown warning code " + quoted(name);
}

// --map LIVE=CANDIDATE: both folders named.
void set_map(const std::string& value, parsed_command_line& p) {
  // The first '=' divides the two, so "/srv/a=/tmp/b=c" maps /srv/a to "/tmp/b=c"; a LIVE folder
  // with '=' in its own name cannot be given. The tests refuse an empty LIVE, a missing '=' and an
  // empty CANDIDATE, in that order.
  std::size_t equals = value.find('=');
  if (equals == 0 || equals == std::string::npos || equals + 1 == value.size()) {
    p.error = "--map needs LIVE=CANDIDATE, two folders";
  } else {
    p.opts.map = std::pair(value.substr(0, equals), value.substr(equals + 1));
  }
}

// Each name needs its own branch in set_option, except --map, which is the final else there: a
// name added only to this list would have its value read as a map. The order is free, since
// option_value matches whole names.
constexpr std::string_view valued_options[] = {"--allow", "--home", "--homes-file", "--as",
                                               "--since", "--html", "--map",        "--key"};

// Sets the option NAME, one of valued_options, to VALUE.
void set_option(std::string_view name, const std::string& value, parsed_command_line& p) {
  // An option given twice keeps its last value, but each --allow adds one more silenced code.
  options& o = p.opts;
  if (name == "--allow") {
    allow_named(value, p);
  } else if (name == "--home") {
    o.home = value;
    if (value.empty()) o.home.reset();  // an empty Home names no home
  } else if (name == "--homes-file") {
    o.homes_file = value;
  } else if (name == "--as") {
    o.as_user = value;
  } else if (name == "--since") {
    o.since = value;
  } else if (name == "--html") {
    o.html = value;
  } else if (name == "--key") {
    o.key = value;
  } else {
    set_map(value, p);
  }
}

// argv[i], which begins with '-'; an option with a value in the next
// argument takes it (i moves on).
void take_option(std::string_view arg, int argc, char** argv, int& i, parsed_command_line& p) {
  if (take_flag(arg, p.opts)) return;
  if (arg.starts_with("-Wno-")) {
    // 5 is the length of "-Wno-"; what follows is looked up just like the value of --allow.
    allow_named(arg.substr(5), p);
    return;
  }
  for (std::string_view name : valued_options) {
    std::optional<std::string> value;
    if (option_value(arg, name, argc, argv, i, value, p.error)) {
      // No value here means that option_value has already set the error. The return still has to
      // follow, or the unknown-option text below would replace it.
      if (value) set_option(name, *value, p);
      return;
    }
  }
  // main() runs --confinement when it is the whole command line.
  p.error = arg == "--confinement"
                ? "--confinement is given alone, without a command or other options"
                : "unknown option " + quoted(arg);
}

// The plain check, help and version have no word of their own: the first is the default and the
// others are set by flags. "kavrel-check check" thus ends as an unknown command.
std::optional<command> command_named(std::string_view word) {
  if (word == "explain") return command::explain;
  if (word == "log") return command::log;
  if (word == "replay") return command::replay;
  if (word == "admits") return command::admits;
  if (word == "expect") return command::expect;
  return std::nullopt;
}

// A word that is not an option: the command when it comes before any
// operand, an operand otherwise.
void take_word(std::string_view word, options& o) {
  std::optional<command> named;
  // Only the first word can name a command. In "explain log HOST" the command is already explain,
  // so "log" is kept as the KEY.
  if (o.operands.empty() && o.what == command::check) named = command_named(word);
  if (named) {
    o.what = *named;
  } else {
    o.operands.emplace_back(word);
  }
}

}  // namespace

parsed_command_line parse_command_line(int argc, char** argv, const char* built_in_homes_file) {
  parsed_command_line parsed;
  options& o = parsed.opts;
  // Set before the arguments are read, so that --homes-file can replace it.
  o.homes_file = built_in_homes_file;
  bool options_ended = false;
  for (int i = 1; i < argc && parsed.error.empty(); ++i) {
    std::string_view arg = argv[i];
    // The empty test has to come before arg[0] is read. A lone "-" counts as a word, since log
    // takes it for standard input.
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      take_word(arg, o);
    } else if (arg == "--") {
      options_ended = true;
      // Kept in the options as well, because explain_operands_text words its message by it after
      // the loop is over.
      o.options_ended = true;
    } else {
      take_option(arg, argc, argv, i, parsed);
      // Help and version win at once, without the checks below, so "foo --help" still shows the
      // help. An error earlier on the line has already stopped the loop, so "--bad --help" reports
      // --bad.
      if (o.what == command::help || o.what == command::version) return parsed;
    }
  }
  // Operands are checked before option places, so a mistyped command is reported as such and not
  // as an option in the wrong place.
  if (parsed.error.empty()) parsed.error = check_operands(o);
  if (parsed.error.empty()) parsed.error = check_option_places(o);
  return parsed;
}

namespace {

// The manual page's synopsis, line for line (a test holds the two alike).
constexpr std::string_view help_usage =
    "usage: kavrel-check [--home DIR] [--as USER] [--map LIVE=CANDIDATE] [OPTIONS]\n"
    "       kavrel-check explain KEY CLIENT [--home DIR] [--as USER] [--map LIVE=CANDIDATE] "
    "[OPTIONS]\n"
    "       kavrel-check log [FILE...] [--home DIR] [--patterns] [--html PAGE] [OPTIONS]\n"
    "       kavrel-check replay [LOG...] [--home DIR] [--since DATE] [--as USER] "
    "[--map LIVE=CANDIDATE] [OPTIONS]\n"
    "       kavrel-check admits [USERS-FILE... | --key KEY] [--home DIR] "
    "[--map LIVE=CANDIDATE] [OPTIONS]\n"
    "       kavrel-check expect FILE [--home DIR] [--map LIVE=CANDIDATE] [OPTIONS]\n"
    "       kavrel-check --help | --version | --confinement\n"
    "\n"
    "Reads the KAVREL configuration exactly as the request program does.\n"
    "\n"
    "  (no command)  lists the rules of the start-up file of DIR (or of the\n"
    "                default location) and reports errors and warnings as\n"
    "                FILE:LINE: error: TEXT on standard error\n"
    "  explain       which rule KEY selects and how CLIENT, a host name or\n"
    "                an address, is answered by a request naming DIR\n"
    "  log           a summary of the access logs FILE... (plain or gzip, '-'\n"
    "                for standard input; default: the access log of DIR)\n"
    "  replay        decides every request of LOG... again with the files below\n"
    "                DIR as they are now, and lists the decisions that change\n"
    "  admits        whom each pattern of the users files (default: those of\n"
    "                DIR's rules) admits: the IPv4 and IPv6 clients exactly,\n"
    "                as counts and CIDR blocks, and the host names\n"
    "  expect        checks each line \"grant KEY CLIENT\" or \"deny KEY CLIENT\"\n"
    "                of FILE against the answer a request naming DIR gets\n"
    "\n";

// The options, around the built-in homes file that --homes-file replaces.
constexpr std::string_view help_options_before_homes_file =
    "options:\n"
    "  --home DIR         the Home a form names; none by default\n"
    "  --homes-file FILE  the accepted homes file (default:\n"
    "                     ";
// Starts with the bracket that closes "(default:" in the piece before; help_text puts the path
// between the two, so they must be changed together.
constexpr std::string_view help_options_after_homes_file =
    ")\n"
    "  --as USER          also checks that USER (the web server's, such as\n"
    "                     www-data, or a uid) can read every file and write\n"
    "                     the log\n"
    "  --map LIVE=CANDIDATE  reads the files under LIVE from CANDIDATE, a copy\n"
    "                     of the site with its candidate changes; replay then\n"
    "                     compares the copy's replies with the live ones\n"
    "  --html PAGE        log: also writes a page with a chart and tables\n"
    "  --patterns         log: what each pattern of the users files grants now\n"
    "  --key KEY          admits: the users file of the rule of KEY\n"
    "  --since DATE       replay: only requests from DATE on (2026-12-21,\n"
    "                     2026-12-21T08:30:00)\n"
    "  -Wno-CODE          silences the warnings of CODE (also --allow CODE)\n"
    "  --json             the same facts as one JSON object on standard output\n"
    "  --confinement      which confinement this kernel gives the request program;\n"
    "                     given alone, without a command or other options\n"
    "  --version          the version\n"
    "  --help             this text\n"
    "\n";

// The leading newline makes the blank line after the warning codes, whose last line ends with a
// single one.
constexpr std::string_view help_exit_status =
    "\n"
    "exit status: 0 clean, 1 warnings only, 2 errors or a wrong command line;\n"
    "explain: 0 granted, 1 denied, 2 an error page or a page that cannot be read;\n"
    "replay: 0 nothing changes, 1 some decisions change, 2 errors;\n"
    "expect: 0 every expectation holds, 1 some fail, 2 errors.\n";

// Each warning code with its summary, one a line.
std::string warning_codes_help() {
  std::string text = "warning codes:\n";
  for (const warning_info& w : warning_codes) {
    std::string name(w.name);
    // Pads the name to 18 columns so that the summaries line up. resize also cuts, so a code name
    // longer than 18 bytes would lose its end here.
    name.resize(18, ' ');
    text += "  " + name + " " + std::string(w.summary) + "\n";
  }
  return text;
}

}  // namespace

std::string help_text(const char* built_in_homes_file) {
  std::string text(help_usage);
  text += help_options_before_homes_file;
  text += shown(built_in_homes_file);
  text += help_options_after_homes_file;
  return text + warning_codes_help() + std::string(help_exit_status);
}

}  // namespace kavrel::check
