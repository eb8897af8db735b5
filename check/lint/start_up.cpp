// kavrel-check: the start-up file read as the lookup reads it, and the
// traps of each rule's shape.
#include "check/lint/start_up.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "access/tokens.hpp"
#include "base/invariant.hpp"
#include "base/sys.hpp"
#include "check/common/files.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

// Reads the start-up file into one flat list of tokens and a list of rules that point into it,
// then words the faults of each rule. A rule holds only the index of its first token and how many
// fields its own group has; a field it lacks is found through the rule that supplied it, by
// number, counted from 1. read_start_up_file must run first, since repeated keys and comment runs
// are worked out from the complete token list. report_rule_shape then takes the rules in file
// order, as its comment cursor only moves forward.
std::optional<std::size_t> start_up_file::token_of(const rule_entry& rule, rule_field field) const {
  std::size_t source = rule.source_of(field);
  if (source == 0) return std::nullopt;
  return rules[source - 1].first_token + static_cast<std::size_t>(field_index(field));
}

std::string start_up_file::field_text(const rule_entry& rule, rule_field field) const {
  std::optional<std::size_t> token = token_of(rule, field);
  return token ? tokens.text(*token) : std::string();
}

// The path is empty when no group supplied the field. An over-long token is recognised by its full
// size in the list, not by the text kept of it.
path_text start_up_file::path(const rule_entry& rule, rule_field field) const {
  path_text path;
  if (std::optional<std::size_t> token = token_of(rule, field)) {
    path.assign(tokens.head(*token));
    if (tokens[*token].size > path_room) path.append("+");  // marks it over-long
  }
  return path;
}

// For an inherited field this is the line in the rule that supplied it; for a field nobody
// supplied, the line where the rule itself begins.
std::size_t start_up_file::line_of(const rule_entry& rule, rule_field field) const {
  std::optional<std::size_t> token = token_of(rule, field);
  return token ? tokens[*token].line : tokens[rule.first_token].line;
}

std::size_t start_up_file::rule_of_token(std::size_t token) const {
  // Finds the first rule that begins after the token and steps back one. With rules beginning at
  // tokens 0, 4 and 8, token 5 stops at the rule beginning at 8 and gives rule 2. The rules must
  // be in token order, and the token must not lie before the first rule, or there is nothing to
  // step back to.
  auto after =
      std::upper_bound(rules.begin(), rules.end(), token,
                       [](std::size_t t, const rule_entry& rule) { return t < rule.first_token; });
  return std::prev(after)->number;
}

namespace {

// False when the file grows past max_config_bytes while it is read.
bool read_rules(in_stream& in, start_up_file& file) {
  key_text key;
  path_text paths[rule_field_count - 1];
  // The reader fills these same buffers for each group, so a group's fields are put in the token
  // list before the next call.
  rule_reader reader(in, key, paths[0], paths[1], paths[2], line_counting::on);
  std::int64_t bytes = 0;  // of the tokens read, and one separator each
  while (reader.next()) {
    rule_entry rule;
    rule.number = file.rules.size() + 1;
    // Taken before the group's tokens are added, so it is the index its key is about to get.
    rule.first_token = file.tokens.count();
    rule.fields = reader.fields();
    rule.key_overlong = key.overlong();
    rule.key_empty = key.empty();
    // Only the fields the group itself has are added. Inherited ones get no second token, which
    // keeps token indexes in step with the file.
    for (int f = 0; f < rule.fields; ++f) {
      std::string_view head = f == 0 ? key.view() : paths[f - 1].view();
      file.tokens.add(head, reader.token(f).size, reader.token(f).line);
      bytes += static_cast<std::int64_t>(reader.token(f).size) + 1;
    }
    file.rules.push_back(rule);
    // Tested after the rule is stored, so the rule that crosses the limit is kept, and a file cut
    // short here has at least one rule.
    if (bytes > max_config_bytes) return false;
  }
  return true;
}

// Marks each rule whose key an earlier used rule has.
void find_repeated_keys(start_up_file& file) {
  // The keys of this map are views of the listed tokens, so the token list must not change while
  // it is in use.
  std::unordered_map<std::string_view, std::size_t> first_rule;
  for (rule_entry& rule : file.rules) {
    // Such a rule can never be selected, so it neither repeats a key nor counts as the first to
    // have one.
    if (rule.key_overlong || rule.key_empty) continue;
    auto [at, added] = first_rule.emplace(file.tokens.head(rule.first_token), rule.number);
    // The map keeps the first number: if rules 2, 5 and 7 share a key, both 5 and 7 point to rule
    // 2.
    if (!added) rule.repeats_rule = at->second;
  }
}

// Which fields of which rules the run's tokens are read as.
std::string run_fields(const start_up_file& file, const token_run& run) {
  // The last token is included. With four-field rules, a run of 4 from token 6 ends at token 9: it
  // goes from the field at index 2 of rule 2 to the field at index 1 of rule 3.
  std::size_t last = run.first + run.count - 1;
  std::size_t first_rule = file.rule_of_token(run.first);
  std::size_t last_rule = file.rule_of_token(last);
  auto field_of = [&](std::size_t token, std::size_t rule) {
    return field_names[token - file.rules[rule - 1].first_token];
  };
  if (first_rule == last_rule) {
    std::vector<std::string> names;
    for (std::size_t t = run.first; t <= last; ++t) names.emplace_back(field_of(t, first_rule));
    return "read as the " + listed(names) + " of rule " + std::to_string(first_rule);
  }
  return "read as the " + std::string(field_of(run.first, first_rule)) + " of rule " +
         std::to_string(first_rule) + " to the " + std::string(field_of(last, last_rule)) +
         " of rule " + std::to_string(last_rule);
}

void report_comment_run(const start_up_file& file, std::string_view file_name, const token_run& run,
                        report& r) {
  // Whole groups of four do not disturb the fields behind them; only the remainder does. A run of
  // 8 tokens shifts nothing, one of 6 shifts later tokens by 2 fields.
  std::size_t shift = run.count % rule_field_count;
  std::string text =
      run_text(file.tokens, run) +
      " looks like a comment, but the start-up file has no comments: " +
      (run.count == 1 ? "its token is " : "its " + std::to_string(run.count) + " tokens are ") +
      run_fields(file, run);
  if (shift == 0) {
    text += "; the tokens after it keep their places";
  } else {
    text += ", and every later token moves " + counted(shift, "field") + " on";
  }
  r.warning(warning_code::comment_token, file_name, file.tokens[run.first].line, text);
}

// What the requests of a rule get where the field's file is not opened:
// its error page when the lookup stops there, else nothing to tell.
std::string stop_effect(rule_field field, std::optional<rule_field> stop,
                        std::string_view requests) {
  // A lookup that stops at another field, or does not stop, leaves this field without an effect of
  // its own to tell.
  if (stop != field) return "";
  return std::string(requests) + " end with " + page_name(page_of_field(field));
}

std::string or_else(const std::string& text, std::string_view otherwise) {
  return text.empty() ? std::string(otherwise) : text;
}

void report_overlong_fields(const start_up_file& file, std::string_view file_name,
                            const rule_entry& rule, std::optional<rule_field> stop, report& r) {
  const token_list& t = file.tokens;
  if (rule.key_overlong) {
    r.error(file_name, t[rule.first_token].line,
            "key " + quoted(t.text(rule.first_token)) + " is " +
                std::to_string(t[rule.first_token].size) + " bytes, over the " +
                std::to_string(key_room) + " a key may have: no request can select this rule");
  }
  // Stops at the rule's own fields: an over-long path that is inherited is reported with the rule
  // that supplied it.
  for (int f = 1; f < rule.fields; ++f) {
    std::size_t token = rule.first_token + static_cast<std::size_t>(f);
    if (t[token].size <= path_room) continue;
    r.error(file_name, t[token].line,
            "the " + std::string(field_name(field_at(f))) + " path of rule " +
                quoted(t.text(rule.first_token)) + " is " + std::to_string(t[token].size) +
                " bytes, over the " + std::to_string(path_room) + " a path may have: " +
                or_else(stop_effect(field_at(f), stop, "its requests"),
                        "the request program cannot open it"));
  }
}

void report_incomplete(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, std::optional<rule_field> stop, report& r) {
  std::vector<std::string> lacking;
  // Groups fill from the front, so the lacking fields are the last ones: with 2 fields, those at
  // index 2 and 3.
  for (int f = rule.fields; f < rule_field_count; ++f)
    lacking.emplace_back(field_name(field_at(f)));
  std::string text = "the last rule, key " + quoted(file.field_text(rule, rule_field::key)) +
                     ", has " + std::to_string(rule.fields) + " of 4 fields: ";
  // Rule 1 has no earlier rule to take fields from, so what it lacks is empty.
  if (rule.number == 1) {
    text += "its " + listed(lacking) + (lacking.size() == 1 ? " is" : " are") + " empty";
    // The first empty field is the only lacking one the lookup can stop at, and it does so unless
    // a path before it stops the lookup sooner.
    std::string effect = stop_effect(field_at(rule.fields), stop, "its requests");
    if (!effect.empty()) text += ", so " + effect;
  } else {
    std::vector<std::string> values;
    for (int f = rule.fields; f < rule_field_count; ++f) {
      values.push_back(quoted(file.field_text(rule, field_at(f))));
    }
    text += "it takes its " + listed(lacking) + " from rule " + std::to_string(rule.number - 1) +
            " (" + listed(values) + ")";
  }
  r.error(file_name, file.tokens[rule.first_token].line, text);
}

}  // namespace

namespace {

std::string every_request_missing() {
  return "every request ends with " + page_name(error_page::missing_start_up_file);
}

// Why the start-up file was not opened.
void report_unopened(const std::string& name, const file_fault& fault, report& r) {
  // The kind and the length are tried first; the errno is worded only when neither explains why
  // the file was not opened.
  if (!fault.kind.empty()) {
    r.error(name, 0, "the start-up file is " + special_file_text(fault.kind, "start-up file"));
  } else if (fault.too_long) {
    r.error(name, 0, too_long_text("start-up file", fault));
  } else {
    r.error(name, 0,
            "cannot open the start-up file (" + std::string(std::strerror(fault.error)) +
                "): " + every_request_missing());
  }
}

// The rules of the open file; the errno of a read that failed, or 0.
int read_open_file(int fd, const std::string& name, start_up_file& file, report& r) {
  int read_error = 0;
  {
    // The stream lives in its own block so that it is gone before the descriptor under it is
    // closed.
    in_stream in(fd);
    // Passing the limit does not set read_error by itself: the rules read up to there are kept and
    // checked like those of a whole file.
    if (!read_rules(in, file)) r.error(name, 0, too_long_text("start-up file", {}));
    // Saved before close_fd, which may change errno.
    if (in.failed()) read_error = errno;
  }
  close_fd(fd);
  return read_error;
}

}  // namespace

start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r) {
  start_up_file file;
  std::string name = buffer_text(path);
  if (path.overlong()) {
    // The size comes from the caller because the path buffer cannot hold the whole path. Nothing
    // is opened, and the file returned has no rules.
    r.error(name, 0,
            "the start-up file's path is " + std::to_string(full_size) + " bytes, over the " +
                std::to_string(path_room) + " a path may have: " + every_request_missing());
    return file;
  }
  file_fault fault;
  int fd = open_checked(path.c_str(), fault);
  if (fd < 0) {
    report_unopened(name, fault, r);
    return file;
  }
  // The rules read before a failed read stay in the file, so the two steps below work on them as
  // well.
  int read_error = read_open_file(fd, name, file, r);
  find_repeated_keys(file);
  file.comments = comment_runs(file.tokens);
  file.readable = read_error == 0;
  if (read_error != 0) {
    r.error(name, 0,
            "cannot read the start-up file (" + std::string(std::strerror(read_error)) +
                "): the rules behind the fault count as absent");
  } else if (file.rules.empty()) {
    // Told only when the reading went well; after a failed read an empty list does not show that
    // the file holds no rule.
    r.warning(warning_code::no_rules, name, 0,
              "the start-up file holds no rule: every request ends with " +
                  page_name(error_page::missing_key));
  }
  return file;
}

void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, std::optional<rule_field> stop,
                       std::size_t& next_comment, report& r) {
  // One past the rule's own tokens. A run is reported with the rule it begins in, even if it
  // reaches into the next: with tokens 4 to 7 here, a run from 6 to 9 is told now and not again.
  // The caller starts next_comment at 0 and passes the same variable for each rule.
  std::size_t end = rule.first_token + static_cast<std::size_t>(rule.fields);
  while (next_comment < file.comments.size() && file.comments[next_comment].first < end) {
    report_comment_run(file, file_name, file.comments[next_comment++], r);
  }
  report_overlong_fields(file, file_name, rule, stop, r);
  if (rule.key_empty) {
    r.warning(warning_code::unselectable_rule, file_name, file.tokens[rule.first_token].line,
              "the key of rule " + std::to_string(rule.number) +
                  " begins with a zero byte: its text ends there, so it is empty, and no request "
                  "can select this rule (a form without a key ends with " +
                  page_name(error_page::empty_or_missing_key) + ")");
  }
  if (rule.repeats_rule != 0) {
    const rule_entry& first = file.rules[rule.repeats_rule - 1];
    r.warning(warning_code::repeated_key, file_name, file.tokens[rule.first_token].line,
              "key " + quoted(file.field_text(rule, rule_field::key)) +
                  " repeats the key of rule " + std::to_string(first.number) + " (line " +
                  std::to_string(file.tokens[first.first_token].line) +
                  "): this rule is never used");
  }
  if (rule.fields < rule_field_count) report_incomplete(file, file_name, rule, stop, r);
}

}  // namespace kavrel::check
