/*
 * Checks one start-up file and the files its rules lead to, then renders the findings as a plain
 * listing or as one JSON object. A single checked_configuration carries the whole run:
 * check_configuration fills it and collects the messages, and the writers afterwards only read it.
 * Rules are checked in file order, because whether an inherited file needs another look depends on
 * what was done for the rule it comes from. The status is taken from the messages once that walk
 * is over.
 */
#include "check/check.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "access/rule_lookup.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

namespace {

struct checked_configuration {
  home_facts home;
  std::string start_up_name;
  start_up_file file;
  // A users file that could not be read has no entry, which the writers treat as an unknown count,
  // not as zero patterns.
  std::map<std::string, std::size_t> patterns;  // of each users file read
  report messages;
};

// Asked only about a file that opened and then failed to read. Field 1 is the users file; the
// other fields are pages.
std::string read_fault_effect(int field) {
  return field == 1 ? "it denies everyone" : "requests answered with it get no page";
}

void check_rule_file(checked_configuration& c, const rule_entry& rule, int field) {
  const path_text& path = rule.path(field);
  file_fault fault = probe_file(path);
  if (fault.error == 0) return;
  // probe_file leaves opened set when the open worked and its one-byte read failed, as for a
  // directory (EISDIR). The wording and the stated effect on requests both turn on that
  // difference.
  std::string text = std::string(fault.opened ? "cannot read the " : "cannot open the ") +
                     std::string(field_names[field]) + " " + quoted(buffer_text(path)) +
                     " of rule " + quoted(buffer_text(rule.key)) + " (" +
                     std::strerror(fault.error) + "): ";
  text += fault.opened ? read_fault_effect(field)
                       : "its requests end with " + page_name(page_of_field(field));
  c.messages.error(c.start_up_name, rule.tokens[field].line, text);
}

// A field this rule inherits from a rule whose files were checked already,
// or an empty one that no group supplied.
bool checked_before(const start_up_file& file, const rule_entry& rule, int field) {
  int source = rule.source_of(field);
  if (source == 0) return true;
  // Rule numbers start at 1, so rule 2 is at index 1. If rule 3 takes a field from rule 2 and rule
  // 2 is used, that file was probed already. If rule 2 is never used, check_rule skipped its
  // files, and rule 3 has to probe the file itself or its fault would go unreported.
  return source != rule.number && file.rules[static_cast<std::size_t>(source - 1)].used();
}

void check_rule(checked_configuration& c, const rule_entry& rule) {
  report_rule_shape(c.file, c.start_up_name, rule, c.messages);
  // The shape is reported even for a rule that is never used; its files are not looked at.
  if (!rule.used()) return;
  for (int f = 1; f < rule_field_count; ++f) {
    if (!checked_before(c.file, rule, f) && !rule.path(f).overlong()) check_rule_file(c, rule, f);
  }
  const path_text& users = rule.path(1);
  std::string name = buffer_text(users);
  // One check for each users file that can be read: a later rule with the same path finds the
  // entry, so the messages about that file are not repeated.
  if (users.overlong() || c.patterns.count(name) > 0) return;
  users_file_facts facts = check_users_file(users, c.messages);
  if (facts.readable) c.patterns[name] = facts.patterns;
}

checked_configuration check_configuration(const options& o) {
  checked_configuration c;
  c.home = check_accepted_homes(o.home, o.homes_file.c_str(), c.messages);
  std::string prefix = o.home.value_or("");
  path_text start_up, log;
  build_locations(prefix, start_up, log);
  c.start_up_name = buffer_text(start_up);
  // The length is summed from the home and the fixed location, not taken from start_up, because a
  // path_text has limited room and may be overlong.
  c.file = read_start_up_file(start_up, prefix.size() + start_up_file_location.size(), c.messages);
  for (const rule_entry& rule : c.file.rules) check_rule(c, rule);
  return c;
}

std::string rule_heading(const checked_configuration& c, const rule_entry& rule) {
  std::string text = shown(c.start_up_name) + ":" + std::to_string(rule.tokens[0].line) +
                     ": rule " + std::to_string(rule.number) + ", key " +
                     quoted(buffer_text(rule.key));
  if (rule.key.overlong()) text += ", never used (key over 67 bytes)";
  if (rule.repeats_rule != 0) {
    text += ", never used (rule " + std::to_string(rule.repeats_rule) + " has this key)";
  }
  return text + "\n";
}

std::string rule_field_line(const checked_configuration& c, const rule_entry& rule, int field) {
  std::string text = field_label(field);
  int source = rule.source_of(field);
  if (source == 0) return text + "(none)\n";
  text += shown(buffer_text(rule.path(field)));
  std::vector<std::string> notes;
  if (source != rule.number) notes.push_back("from rule " + std::to_string(source));
  auto counted_patterns = c.patterns.find(buffer_text(rule.path(field)));
  // The map is searched by path for each field, but only a users file has a pattern count. A page
  // that names the same path must not show one.
  if (field == 1 && rule.used() && counted_patterns != c.patterns.end()) {
    notes.push_back(counted(counted_patterns->second, "pattern"));
  }
  // Notes A and B become " (A, B" here; the closing bracket follows only if there was a note.
  for (std::size_t i = 0; i < notes.size(); ++i) text += (i == 0 ? " (" : ", ") + notes[i];
  if (!notes.empty()) text += ")";
  return text + "\n";
}

std::string listing_text(const checked_configuration& c) {
  std::string out;
  for (const rule_entry& rule : c.file.rules) {
    out += rule_heading(c, rule);
    for (int f = 1; f < rule_field_count; ++f) out += rule_field_line(c, rule, f);
  }
  out += shown(c.start_up_name) + ": " + counted(c.file.rules.size(), "rule") + ", " +
         counts_text(c.messages) + "\n";
  return out;
}

void write_rule_json(json_writer& json, const checked_configuration& c, const rule_entry& rule) {
  json.begin_object();
  json.key("number").number(rule.number);
  json.key("line").number(rule.tokens[0].line);
  json.key("key").string(buffer_text(rule.key));
  for (int f = 1; f < rule_field_count; ++f) {
    json.key(json_field_names[f])
        .optional_string(rule.source_of(f) == 0 ? std::nullopt
                                                : std::optional(buffer_text(rule.path(f))));
  }
  json.key("fields").number(rule.fields);
  // A rule with fewer fields than a full one is completed from the rule before it, so a short rule
  // 4 gives 3. Rule 1 has no predecessor and gives null.
  bool inherits = rule.fields < rule_field_count && rule.number > 1;
  json.key("inherited_from")
      .optional_number(inherits ? std::optional(rule.number - 1LL) : std::nullopt);
  json.key("used").boolean(rule.used());
  auto counted_patterns = c.patterns.find(buffer_text(rule.path(1)));
  // Null tells a reader that no count is known, because the rule is never used or its users file
  // was not readable; a 0 would claim an empty file.
  bool has_count = rule.used() && counted_patterns != c.patterns.end();
  json.key("patterns")
      .optional_number(has_count ? std::optional(static_cast<long long>(counted_patterns->second))
                                 : std::nullopt);
  json.end_object();
}

std::string json_text(const checked_configuration& c, const options& o) {
  json_writer json;
  json.begin_object();
  json.key("command").string("check");
  json.key("accepted_homes_file").string(o.homes_file);
  json.key("home").optional_string(c.home.home);
  json.key("home_accepted")
      .optional_boolean(c.home.home ? std::optional(c.home.accepted) : std::nullopt);
  json.key("start_up_file").string(c.start_up_name);
  json.key("readable").boolean(c.file.readable);
  json.key("rules").begin_array();
  for (const rule_entry& rule : c.file.rules) write_rule_json(json, c, rule);
  json.end_array();
  write_diagnostics_json(json, c.messages);
  json.end_object();
  return json.finish();
}

}  // namespace

command_output run_check_command(const options& o) {
  checked_configuration c = check_configuration(o);
  command_output output;
  output.status = c.messages.status();
  if (o.json) {
    output.out = json_text(c, o);
  } else {
    output.out = listing_text(c);
    // Only the listing needs standard error: the JSON object already holds the diagnostics.
    output.err = diagnostics_text(c.messages);
  }
  return output;
}

}  // namespace kavrel::check
