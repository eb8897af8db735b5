// kavrel-check's default command: every file of the configuration checked
// and the rules listed, in words or as JSON.
#include "check/lint/check_command.hpp"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/rule_lookup.hpp"
#include "check/common/files.hpp"
#include "check/common/json.hpp"
#include "check/common/path_map.hpp"
#include "check/common/report.hpp"
#include "check/common/rule_fields.hpp"
#include "check/common/texts.hpp"
#include "check/lint/access_log.hpp"
#include "check/lint/as_user.hpp"
#include "check/lint/candidate.hpp"
#include "check/lint/homes.hpp"
#include "check/lint/start_up.hpp"
#include "check/lint/users.hpp"

namespace kavrel::check {

namespace {

struct checked_configuration {
  checked_configuration(const options& opts, report& r)
      : o(opts),
        messages(r),
        home(check_accepted_homes(opts.home, opts.homes_file.c_str(), r)),
        outside(opts, opts.home && !home.accepted, "kavrel-check") {
    build_locations(opts.home.value_or(""), start_up, log);
    start_up_name = buffer_text(start_up);
    start_up_shown = shown(start_up_name);
  }

  const options& o;
  report& messages;
  home_facts home;
  outside_candidate outside;  // the files of a copy's rules outside it
  path_text start_up, log;
  std::string start_up_name;
  std::string start_up_shown;  // as a person sees it
  start_up_file file;
  std::map<std::string, std::size_t> patterns;  // of each users file read
  std::optional<rule_field> previous_stop;      // of the rule checked last
  bool decides = false;                         // a request of some rule reaches its decision
};

// The file of a field of a rule as the request program meets it.
struct rule_file {
  rule_field field;
  path_text path;
  bool given = true;  // some group supplied the field
  file_fault fault;   // as probed; none for a path no open takes

  bool clean() const { return given && !path.overlong() && fault.kind.empty() && !fault.error; }
  // Whether the lookup's open of it fails or waits.
  bool stops_lookup() const {
    return !given || path.overlong() || (!fault.opened && !opens_at_once(fault));
  }
};

using rule_files = std::array<rule_file, path_fields.size()>;

rule_files files_of(const checked_configuration& c, const rule_entry& rule, bool probed) {
  rule_files files;
  for (std::size_t i = 0; i < path_fields.size(); ++i) {
    rule_file& f = files[i];
    f.field = path_fields[i];
    f.path = c.file.path(rule, f.field);
    f.given = rule.source_of(f.field) != 0;
    if (probed && f.given && !f.path.overlong()) f.fault = probe_file(f.path);
  }
  return files;
}

// The field whose file the lookup cannot open first: the one reply of
// every request of the rule. None when all three open.
std::optional<rule_field> lookup_stop(const rule_files& files) {
  for (const rule_file& f : files) {
    if (f.stops_lookup()) return f.field;
  }
  return std::nullopt;
}

std::string file_named(const checked_configuration& c, const rule_entry& rule, const rule_file& f) {
  return std::string(field_name(f.field)) + " " + quoted(buffer_text(f.path)) + " of rule " +
         std::to_string(rule.number) + " (key " + quoted(c.file.field_text(rule, rule_field::key)) +
         ")";
}

// What is wrong with a file the requests of the rule do not reach.
std::string fault_in_passing(const rule_file& f) {
  std::string text = "the " + std::string(field_name(f.field)) + " " + quoted(buffer_text(f.path));
  if (!f.fault.kind.empty()) return text + " is " + std::string(f.fault.kind);
  return text + (f.fault.opened ? " cannot be read" : " cannot be opened");
}

// The files after the stop that have faults of their own, which the
// requests meet only once the stop is mended.
std::string later_faults(const rule_files& files, rule_field stop) {
  std::vector<std::string> faults;
  for (const rule_file& f : files) {
    if (field_index(f.field) > field_index(stop) && f.given && !f.path.overlong() && !f.clean()) {
      faults.push_back(fault_in_passing(f));
    }
  }
  return faults.empty() ? "" : "; besides, " + listed(faults);
}

// The one reply of the rule's requests where the lookup stops: the error
// page of the file it cannot open, or a hang at a FIFO. An empty or
// over-long path is told with the rule's shape.
void report_stop(checked_configuration& c, const rule_entry& rule, const rule_files& files,
                 rule_field stop) {
  const rule_file& f = files[static_cast<std::size_t>(field_index(stop) - 1)];
  if (!f.given || f.path.overlong()) return;
  std::string number = "rule " + std::to_string(rule.number);
  std::string text;
  if (is_refusal(f.fault)) {
    text = "the " + file_named(c, rule, f) + " is " +
           special_file_text(f.fault.kind, field_name(stop));
  } else {
    // A socket, or a file that cannot be opened.
    text = f.fault.kind.empty() ? "cannot open the " + file_named(c, rule, f) + " (" +
                                      std::strerror(f.fault.error) + ")"
                                : "the " + file_named(c, rule, f) + " is " +
                                      special_file_text(f.fault.kind, field_name(stop));
    text += ": every request of " + number + " ends with " + page_name(page_of_field(stop));
    if (stop != rule_field::users_file) text += ", granted and denied alike";
  }
  c.messages.error(c.start_up_name, c.file.line_of(rule, stop), text + later_faults(files, stop));
}

// What every request of the rule gets when the file of the field opens but
// cannot be read (a directory).
std::string read_fault_effect(rule_field field, const std::string& rule) {
  if (field == rule_field::users_file) return rule + " denies everyone";
  return std::string("every request ") + rule +
         (field == rule_field::ok_page ? " grants" : " denies") +
         " gets the reply header alone, with status 255";
}

// A file the lookup opens and the request then reads: a device it reads
// without end or waits on, or one whose reading fails.
void report_read_fault(checked_configuration& c, const rule_entry& rule, const rule_file& f) {
  std::string text;
  if (!f.fault.kind.empty()) {
    text = "the " + file_named(c, rule, f) + " is " +
           special_file_text(f.fault.kind, field_name(f.field));
  } else {
    text = "cannot read the " + file_named(c, rule, f) + " (" + std::strerror(f.fault.error) +
           "): " + read_fault_effect(f.field, "rule " + std::to_string(rule.number));
  }
  c.messages.error(c.start_up_name, c.file.line_of(rule, f.field), text);
}

// A field this rule inherits from a rule whose files were checked already,
// or an empty one that no group supplied.
bool checked_before(const start_up_file& file, const rule_entry& rule, rule_field field) {
  std::size_t source = rule.source_of(field);
  if (source == 0) return true;
  return source != rule.number && file.rules[source - 1].used();
}

// The rule's files, when they lie outside a copy of a site.
void warn_outside(checked_configuration& c, const rule_entry& rule) {
  for (rule_field f : path_fields) {
    if (rule.source_of(f) == 0) continue;
    c.outside.check(c.file.path(rule, f), field_name(f), rule.number,
                    {c.start_up_name, c.file.line_of(rule, f)}, c.messages);
  }
}

// The road of the rule's requests through its files: where the lookup
// stops, or else what reading each file meets.
void report_rule_files(checked_configuration& c, const rule_entry& rule, const rule_files& files,
                       std::optional<rule_field> stop) {
  if (stop) {
    report_stop(c, rule, files, *stop);
  } else {
    for (const rule_file& f : files) {
      // A file inherited from the rule before, whose road went as far.
      if (checked_before(c.file, rule, f.field) && !c.previous_stop) continue;
      if (!f.clean()) report_read_fault(c, rule, f);
    }
  }
  c.previous_stop = stop;
}

// A path of the rule's own that is not absolute: the request program
// opens it from its working folder, which the web server chooses.
void warn_relative(checked_configuration& c, const rule_entry& rule, const rule_files& files) {
  for (const rule_file& f : files) {
    std::string_view path = f.path.view();
    if (checked_before(c.file, rule, f.field) || path.empty() || path.starts_with('/')) continue;
    c.messages.warning(
        warning_code::relative_path, c.start_up_name, c.file.line_of(rule, f.field),
        "the " + file_named(c, rule, f) +
            " is a relative path: the request program opens it from the folder the web server "
            "starts it in, not from the home (lighttpd, Apache httpd and fcgiwrap start it in "
            "the program's own folder, such as /usr/lib/cgi-bin), and kavrel-check read it from "
            "its own working folder");
  }
}

void check_rule(checked_configuration& c, const rule_entry& rule, std::size_t& next_comment) {
  rule_files files = files_of(c, rule, rule.used());
  std::optional<rule_field> stop = lookup_stop(files);
  report_rule_shape(c.file, c.start_up_name, rule, stop, next_comment, c.messages);
  if (!rule.used()) return;
  report_rule_files(c, rule, files, stop);
  c.decides = c.decides || !stop;
  warn_relative(c, rule, files);
  warn_outside(c, rule);
  const rule_file& users = files[0];
  std::string name = buffer_text(users.path);
  if (!users.clean() || c.patterns.count(name) > 0) return;
  users_file_facts facts = check_users_file(users.path, c.messages);
  if (facts.readable) c.patterns[name] = facts.patterns;
}

std::optional<std::size_t> pattern_count(const checked_configuration& c, const rule_entry& rule) {
  auto found = c.patterns.find(c.file.field_text(rule, rule_field::users_file));
  if (!rule.used() || found == c.patterns.end()) return std::nullopt;
  return found->second;
}

std::string rule_heading(const checked_configuration& c, const rule_entry& rule) {
  std::string text = c.start_up_shown + ":" + std::to_string(c.file.tokens[rule.first_token].line) +
                     ": rule " + std::to_string(rule.number) + ", key ";
  text += quoted(c.file.field_text(rule, rule_field::key));
  if (rule.key_overlong) text += ", never used (key over " + std::to_string(key_room) + " bytes)";
  if (rule.key_empty) text += ", never used (key begins with a zero byte)";
  if (rule.repeats_rule != 0) {
    text += ", never used (rule " + std::to_string(rule.repeats_rule) + " has this key)";
  }
  return text + "\n";
}

std::string rule_field_line(const checked_configuration& c, const rule_entry& rule,
                            rule_field field) {
  std::string text = field_label(field);
  std::size_t source = rule.source_of(field);
  if (source == 0) return text + "(none)\n";
  text += shown(c.file.field_text(rule, field));
  std::vector<std::string> notes;
  if (source != rule.number) notes.push_back("from rule " + std::to_string(source));
  std::optional<std::size_t> patterns = pattern_count(c, rule);
  if (field == rule_field::users_file && patterns) notes.push_back(counted(*patterns, "pattern"));
  for (std::size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? " (" : ", ") + notes[i];
  if (!notes.empty()) text += ")";
  return text + "\n";
}

void write_rule_json(json_writer& json, const checked_configuration& c, const rule_entry& rule) {
  json.begin_object();
  json.key("number").number(rule.number);
  json.key("line").number(c.file.tokens[rule.first_token].line);
  json.key("key").string(c.file.field_text(rule, rule_field::key));
  for (rule_field f : path_fields) {
    json.key(json_field_name(f))
        .optional_string(rule.source_of(f) == 0 ? std::nullopt
                                                : std::optional(c.file.field_text(rule, f)));
  }
  json.key("fields").number(rule.fields);
  bool inherits = rule.fields < rule_field_count && rule.number > 1;
  json.key("inherited_from")
      .optional_number(inherits ? std::optional(rule.number - 1LL) : std::nullopt);
  json.key("used").boolean(rule.used());
  std::optional<std::size_t> patterns = pattern_count(c, rule);
  json.key("patterns")
      .optional_number(patterns ? std::optional<long long>(*patterns) : std::nullopt);
  json.end_object();
}

// Checks each rule in turn and lists it as soon as its files are read.
void check_and_list(checked_configuration& c, out_stream& out, json_writer* json) {
  std::size_t next_comment = 0;
  for (const rule_entry& rule : c.file.rules) {
    check_rule(c, rule, next_comment);
    if (json != nullptr) {
      write_rule_json(*json, c, rule);
      json->drain(out);
      continue;
    }
    out.put(rule_heading(c, rule));
    for (rule_field f : path_fields) out.put(rule_field_line(c, rule, f));
  }
}

// The head of the JSON document, up to the list of rules.
void begin_check_json(json_writer& json, const checked_configuration& c) {
  json.begin_object();
  json.key("command").string("check");
  json.key("accepted_homes_file").string(c.o.homes_file);
  json.key("home").optional_string(c.home.home);
  json.key("home_accepted")
      .optional_boolean(c.home.home ? std::optional(c.home.accepted) : std::nullopt);
  json.key("start_up_file").string(c.start_up_name);
  json.key("readable").boolean(c.file.readable);
  json.key("rules").begin_array();
}

// --as USER: the files of every rule a request can select.
std::optional<std::string> check_files_as_user(checked_configuration& c) {
  std::vector<std::string> files;
  for (const rule_entry& rule : c.file.rules) {
    if (!rule.used()) continue;
    for (rule_field f : path_fields) files.push_back(c.file.field_text(rule, f));
  }
  return check_as_user(*c.o.as_user, c.o.homes_file, c.start_up, files, c.log, c.messages);
}

}  // namespace

int run_check_command(const options& o, out_stream& out, out_stream& err) {
  report messages(o.allowed, o.json ? nullptr : &err);
  checked_configuration c(o, messages);
  std::size_t full_size = o.home.value_or("").size() + start_up_file_location.size();
  c.file = read_start_up_file(c.start_up, full_size, messages);
  std::optional<json_writer> json;
  if (o.json) begin_check_json(json.emplace(), c);
  check_and_list(c, out, json ? &*json : nullptr);
  if (c.decides) check_access_log(c.log, o.as_user.has_value(), messages);
  std::optional<std::string> as_user_line;
  if (o.as_user) as_user_line = check_files_as_user(c);
  if (json) {
    json->end_array();
    json->key("as_user_passed")
        .optional_boolean(o.as_user ? std::optional(as_user_line.has_value()) : std::nullopt);
    write_diagnostics_json(*json, messages, std::nullopt, &out);
    json->end_object();
    out.put(json->finish());
  } else {
    if (as_user_line) out.put(*as_user_line + "\n");
    out.put(c.start_up_shown + ": " + counted(c.file.rules.size(), "rule") + ", " +
            counts_text(messages) + "\n");
  }
  return messages.status();
}

}  // namespace kavrel::check
