#include "check/check.hpp"

#include <cerrno>
#include <cstring>

#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

namespace {

// The entries longer than any accepted home; the error of the file's
// opening, or 0.
int report_overlong_entries(const char* homes_file, report& r) {
  int fd = open_for_reading(homes_file);
  if (fd < 0) return errno;
  {
    in_stream in(fd);
    token_reader entries(in, line_counting::on);
    text_buffer<accepted_home_room> head;
    while (entries.next()) {
      std::size_t line = entries.line();
      std::size_t size = read_token_text(entries, head);
      if (!head.overlong()) continue;
      r.error(homes_file, line,
              "accepted home " + quoted(buffer_text(head)) + " is " + std::to_string(size) +
                  " bytes, over the " + std::to_string(accepted_home_room) +
                  " an accepted home may have: it is never accepted");
    }
  }
  close_fd(fd);
  return 0;
}

}  // namespace

home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r) {
  home_facts facts{home, false};
  int open_error = report_overlong_entries(homes_file, r);
  if (!home) return facts;
  facts.accepted = is_accepted_home(*home, homes_file);
  if (facts.accepted) return facts;
  std::string text = "home " + quoted(*home) + " is not an accepted home";
  if (open_error != 0) {
    text += " (cannot open this file: " + std::string(std::strerror(open_error)) + ")";
  }
  text += ": requests that name it use " + std::string(start_up_file_location);
  r.error(homes_file, 0, text);
  return facts;
}

file_fault probe_file(const path_text& path) {
  file_fault fault;
  int fd = open_path(path);
  fault.opened = fd >= 0;
  if (!fault.opened) {
    fault.error = errno;
    return fault;
  }
  char byte;
  if (read_some(fd, &byte, 1) < 0) fault.error = errno;
  close_fd(fd);
  return fault;
}

bool looks_like_comment(std::string_view token) {
  return token.starts_with('#') || token.starts_with(';') || token.starts_with("//");
}

std::vector<token_run> comment_runs(const std::vector<placed_token>& tokens) {
  std::vector<token_run> runs;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (!looks_like_comment(tokens[i].text)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < tokens.size() && tokens[end].line == tokens[i].line) ++end;
    runs.push_back({i, end - i});
    i = end;
  }
  return runs;
}

std::string run_text(const std::vector<placed_token>& tokens, const token_run& run) {
  std::string text;
  for (std::size_t i = run.first; i < run.first + run.count; ++i) {
    if (i > run.first) text += ' ';
    text += tokens[i].text;
  }
  return quoted(text);
}

error_page page_of_field(int field) {
  static constexpr error_page pages[] = {
      error_page::missing_users_file, error_page::missing_ok_file, error_page::missing_not_ok_file};
  return pages[field - 1];
}

namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string field_text(const rule_entry& rule, int field) {
  return field == 0 ? buffer_text(rule.key) : buffer_text(rule.path(field));
}

void read_rules(in_stream& in, start_up_file& file) {
  rule_entry current;
  rule_reader reader(in, current.key, current.paths[0], current.paths[1], current.paths[2],
                     line_counting::on);
  while (reader.next()) {
    ++current.number;
    current.fields = reader.fields();
    for (int f = 0; f < rule_field_count; ++f) current.tokens[f] = reader.token(f);
    for (int f = 0; f < current.fields; ++f) {
      file.tokens.push_back({field_text(current, f), current.tokens[f].line});
      file.token_rule.push_back(current.number);
    }
    current.repeats_rule = 0;
    for (const rule_entry& earlier : file.rules) {
      if (earlier.used() && key_selects_rule(earlier.key, current.key)) {
        current.repeats_rule = earlier.number;
        break;
      }
    }
    file.rules.push_back(current);
  }
}

// The field of each token within its rule.
int field_of(const start_up_file& file, std::size_t token) {
  std::size_t first_of_rule = token;
  while (first_of_rule > 0 && file.token_rule[first_of_rule - 1] == file.token_rule[token]) {
    --first_of_rule;
  }
  return static_cast<int>(token - first_of_rule);
}

// Which fields of which rules the run's tokens are read as.
std::string run_fields(const start_up_file& file, const token_run& run) {
  std::size_t last = run.first + run.count - 1;
  int first_rule = file.token_rule[run.first];
  if (first_rule == file.token_rule[last]) {
    std::vector<std::string> names;
    for (std::size_t t = run.first; t <= last; ++t) {
      names.emplace_back(field_names[field_of(file, t)]);
    }
    return "read as the " + listed(names) + " of rule " + std::to_string(first_rule);
  }
  return "read as the " + std::string(field_names[field_of(file, run.first)]) + " of rule " +
         std::to_string(first_rule) + " to the " + std::string(field_names[field_of(file, last)]) +
         " of rule " + std::to_string(file.token_rule[last]);
}

void report_comment_run(const start_up_file& file, std::string_view file_name, const token_run& run,
                        report& r) {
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
  r.warning(file_name, file.tokens[run.first].line, text);
}

void report_overlong_fields(std::string_view file_name, const rule_entry& rule, report& r) {
  if (rule.key.overlong()) {
    r.error(file_name, rule.tokens[0].line,
            "key " + quoted(buffer_text(rule.key)) + " is " + std::to_string(rule.tokens[0].size) +
                " bytes, over the 67 a key may have: no request can select this rule");
  }
  for (int f = 1; f < rule.fields; ++f) {
    if (!rule.path(f).overlong()) continue;
    r.error(file_name, rule.tokens[f].line,
            "the " + std::string(field_names[f]) + " path of rule " +
                quoted(buffer_text(rule.key)) + " is " + std::to_string(rule.tokens[f].size) +
                " bytes, over the 255 a path may have: its requests end with " +
                page_name(page_of_field(f)));
  }
}

void report_incomplete(std::string_view file_name, const rule_entry& rule, report& r) {
  std::vector<std::string> lacking;
  for (int f = rule.fields; f < rule_field_count; ++f) lacking.emplace_back(field_names[f]);
  std::string text = "the last rule, key " + quoted(buffer_text(rule.key)) + ", has " +
                     std::to_string(rule.fields) + " of 4 fields: ";
  if (rule.number == 1) {
    text += "its " + listed(lacking) + (lacking.size() == 1 ? " is" : " are") +
            " empty, so its requests end with " + page_name(page_of_field(rule.fields));
  } else {
    std::vector<std::string> values;
    for (int f = rule.fields; f < rule_field_count; ++f) {
      values.push_back(quoted(buffer_text(rule.path(f))));
    }
    text += "it takes its " + listed(lacking) + " from rule " + std::to_string(rule.number - 1) +
            " (" + listed(values) + ")";
  }
  r.error(file_name, rule.tokens[0].line, text);
}

}  // namespace

start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r) {
  start_up_file file;
  std::string name = buffer_text(path);
  if (path.overlong()) {
    r.error(name, 0,
            "the start-up file's path is " + std::to_string(full_size) +
                " bytes, over the 255 a path may have: every request ends with " +
                page_name(error_page::missing_start_up_file));
    return file;
  }
  int fd = open_path(path);
  if (fd < 0) {
    r.error(name, 0,
            "cannot open the start-up file (" + std::string(std::strerror(errno)) +
                "): every request ends with " + page_name(error_page::missing_start_up_file));
    return file;
  }
  int read_error = 0;
  {
    in_stream in(fd);
    read_rules(in, file);
    if (in.failed()) read_error = errno;
  }
  close_fd(fd);
  file.comments = comment_runs(file.tokens);
  file.readable = read_error == 0;
  if (read_error != 0) {
    r.error(name, 0,
            "cannot read the start-up file (" + std::string(std::strerror(read_error)) +
                "): the rules behind the fault count as absent");
  } else if (file.rules.empty()) {
    r.warning(name, 0,
              "the start-up file holds no rule: every request ends with " +
                  page_name(error_page::missing_key));
  }
  return file;
}

void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, report& r) {
  for (const token_run& run : file.comments) {
    if (file.token_rule[run.first] == rule.number) report_comment_run(file, file_name, run, r);
  }
  report_overlong_fields(file_name, rule, r);
  if (rule.repeats_rule != 0) {
    const rule_entry& first = file.rules[static_cast<std::size_t>(rule.repeats_rule - 1)];
    r.warning(file_name, rule.tokens[0].line,
              "key " + quoted(buffer_text(rule.key)) + " repeats the key of rule " +
                  std::to_string(first.number) + " (line " + std::to_string(first.tokens[0].line) +
                  "): this rule is never used");
  }
  if (rule.fields < rule_field_count) report_incomplete(file_name, rule, r);
}

}  // namespace kavrel::check
