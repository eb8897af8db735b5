// kavrel-check's default command: every file of the configuration checked
// and the rules listed, in words or as JSON.
#include "check/lint/check_command.hpp"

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
};

// What every request of the rule gets when the file of the field opens but
// cannot be read (a directory).
std::string read_fault_effect(rule_field field, const std::string& rule) {
  if (field == rule_field::users_file) return rule + " denies everyone";
  return std::string("every request ") + rule +
         (field == rule_field::ok_page ? " grants" : " denies") +
         " gets the reply header alone, with status 255";
}

// Whether the file of the field can be opened and read.
bool check_rule_file(checked_configuration& c, const rule_entry& rule, rule_field field) {
  path_text path = c.file.path(rule, field);
  file_fault fault = probe_file(path);
  if (fault.kind.empty() && fault.error == 0) return true;
  std::string number = "rule " + std::to_string(rule.number);
  std::string what = std::string(field_name(field)) + " " + quoted(buffer_text(path)) + " of " +
                     number + " (key " + quoted(c.file.field_text(rule, rule_field::key)) + ")";
  std::size_t line = c.file.line_of(rule, field);
  if (!fault.kind.empty()) {
    c.messages.error(c.start_up_name, line,
                     "the " + what + " is " + special_file_text(fault.kind, field_name(field)));
    return false;
  }
  std::string text = std::string(fault.opened ? "cannot read the " : "cannot open the ") + what +
                     " (" + std::strerror(fault.error) + "): ";
  if (fault.opened) {
    text += read_fault_effect(field, number);
  } else {
    // The lookup opens all three files before the decision.
    text += "every request of " + number + " ends with " + page_name(page_of_field(field));
    if (field != rule_field::users_file) text += ", granted and denied alike";
  }
  c.messages.error(c.start_up_name, line, text);
  return false;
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

void check_rule(checked_configuration& c, const rule_entry& rule, std::size_t& next_comment) {
  report_rule_shape(c.file, c.start_up_name, rule, next_comment, c.messages);
  if (!rule.used()) return;
  bool users_readable = true;
  for (rule_field f : path_fields) {
    if (!checked_before(c.file, rule, f) && !c.file.path(rule, f).overlong()) {
      bool readable = check_rule_file(c, rule, f);
      if (f == rule_field::users_file) users_readable = readable;
    }
  }
  warn_outside(c, rule);
  path_text users = c.file.path(rule, rule_field::users_file);
  std::string name = buffer_text(users);
  if (!users_readable || users.overlong() || c.patterns.count(name) > 0) return;
  users_file_facts facts = check_users_file(users, c.messages);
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
  std::optional<std::string> as_user_line;
  if (o.as_user) as_user_line = check_files_as_user(c);
  if (json) {
    json->end_array();
    json->key("as_user_passed")
        .optional_boolean(o.as_user ? std::optional(as_user_line.has_value()) : std::nullopt);
    write_diagnostics_json(*json, messages);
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
