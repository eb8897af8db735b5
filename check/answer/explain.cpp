// kavrel-check explain KEY CLIENT: the road of one request told in words
// or as JSON, with --as the files its user cannot read or write.
#include "check/answer/explain.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/access_log.hpp"
#include "check/common/files.hpp"
#include "check/common/path_map.hpp"
#include "check/common/rule_fields.hpp"
#include "check/common/texts.hpp"
#include "check/lint/access_log.hpp"
#include "check/lint/as_user.hpp"

namespace kavrel::check {

namespace {

int status_of(const explanation& e) {
  if (e.page || e.page_error != 0 || !e.special.empty()) return status_errors;
  return e.decision == access_decision::granted ? 0 : 1;
}

}  // namespace

std::string log_line_text(const explanation& e) {
  log_line line = format_log_line(e.form_key, e.identity, "<date>", *e.decision);
  return std::string(line.view().substr(0, line.size() - 1));  // without its line feed
}

namespace {

std::string home_text(const explanation& e) {
  if (!e.home) return "home: none\n";
  if (e.home_accepted) return "home: " + quoted(*e.home) + " (accepted)\n";
  if (e.home_unreadable)
    return "home: " + quoted(*e.home) + ", the accepted homes file cannot be read\n";
  return "home: " + quoted(*e.home) + ", not an accepted home: the default locations are used\n";
}

std::string rule_text(const explanation& e) {
  std::string text = "rule: " + std::to_string(e.rule_number) + ", key ";
  text += quoted(buffer_text(e.form_key));
  text += ", at " + shown(buffer_text(e.start_up)) + ":" + std::to_string(e.rule_line) + "\n";
  for (rule_field f : path_fields) {
    text += field_label(f);
    text += shown(buffer_text(e.path(f)));
    text += '\n';
  }
  return text;
}

// The error page that ends the request, before any decision.
std::string error_page_text(const explanation& e) {
  std::string out = "reply: the error page \"" + std::string(error_page_heading(*e.page)) + "\"";
  if (*e.page != error_page::empty_or_missing_key) out += " for " + quoted(e.page_value);
  return out + "; no log line is written\n";
}

// The decision, the page it sends and the log line it writes.
std::string decision_text(const explanation& e) {
  bool granted = e.decision == access_decision::granted;
  std::string out = "client: " + quoted(buffer_text(e.identity)) + "\n";
  out += std::string("decision: ") + (granted ? "granted: " : "denied: ") + e.reason + "\n";
  if (!e.special.empty()) {
    out += "reply: none: " + e.special;  // after the log line
  } else {
    out += std::string("reply: the ") + (granted ? "OK page " : "NOT OK page ") +
           shown(buffer_text(e.page_path()));
  }
  if (e.page_error != 0) {
    out += ", which cannot be read (" + std::string(std::strerror(e.page_error)) +
           "): the reply ends after its header, with status 255";
  }
  out += "\n";
  if (e.log_waits) return out + "log line: none: the request waits at the log's open\n";
  if (e.log_error != 0) {
    // The reply is the same; the line is lost.
    return out + "log line: none: the access log " + shown(buffer_text(e.log)) +
           " cannot be written (" + std::strerror(e.log_error) + ")\n";
  }
  // As the request program writes it: control bytes escaped, every other
  // byte as it is.
  out += "log line: " + log_line_text(e) + "\n";
  out += "log file: " + shown(buffer_text(e.log)) + "\n";
  return out;
}

std::string explanation_text(const explanation& e) {
  if (e.home && e.start_up.empty() && !e.home_unreadable) {
    // Held at the accepted homes file, before any location.
    return "home: " + quoted(*e.home) + "\nreply: none: " + e.special + "\n";
  }
  std::string out = home_text(e);
  if (path_map_followed()) out += map_text() + "\n";
  if (!e.home_unreadable) out += "start-up file: " + shown(buffer_text(e.start_up)) + "\n";
  if (e.rule_number != 0) out += rule_text(e);
  if (!e.special.empty() && !e.decision) return out + "reply: none: " + e.special + "\n";
  if (e.page) return out + error_page_text(e);
  return out + decision_text(e);
}

void write_rule_json(json_writer& json, const explanation& e) {
  if (e.rule_number == 0) {
    json.null();
    return;
  }
  json.begin_object();
  json.key("number").number(e.rule_number);
  json.key("line").number(e.rule_line);
  for (rule_field f : path_fields) {
    json.key(json_field_name(f)).string(buffer_text(e.path(f)));
  }
  json.end_object();
}

void write_outcome_json(json_writer& json, const explanation& e) {
  json.key("error_page");
  if (e.page) {
    json.begin_object().key("heading").string(error_page_heading(*e.page));
    json.key("value").string(e.page_value).end_object();
  } else {
    json.null();
  }
  std::optional<std::string> decision;
  if (e.decision) decision = *e.decision == access_decision::granted ? "granted" : "denied";
  json.key("decision").optional_string(decision);
  json.key("reason").string(e.reason);
  json.key("pattern");
  if (e.pattern) {
    json.begin_object().key("text").string(buffer_text(e.pattern->head));
    json.key("file").string(buffer_text(e.users));
    json.key("line").number(e.pattern->line);
    json.key("client_holds_pattern").boolean(e.pattern->in_identity).end_object();
  } else {
    json.null();
  }
  json.key("page").optional_string(e.decision ? std::optional(buffer_text(e.page_path()))
                                              : std::nullopt);
  json.key("page_readable").boolean(e.decision && e.page_error == 0 && e.special.empty());
}

std::string explanation_json(const explanation& e, std::optional<bool> as_user_passed,
                             const report& r, int status) {
  json_writer json;
  json.begin_object();
  json.key("command").string("explain");
  json.key("key").string(e.key);
  json.key("client").string(e.client);
  json.key("home").optional_string(e.home);
  json.key("home_accepted").boolean(e.home_accepted);
  json.key("start_up_file").string(buffer_text(e.start_up));
  json.key("rule");
  write_rule_json(json, e);
  write_outcome_json(json, e);
  bool logged = e.decision.has_value() && e.log_error == 0 && !e.log_waits;
  json.key("log_line").optional_string(logged ? std::optional(log_line_text(e)) : std::nullopt);
  json.key("log_file").optional_string(logged ? std::optional(buffer_text(e.log)) : std::nullopt);
  json.key("log_error")
      .optional_string(e.decision && e.log_error != 0 ? std::optional(std::strerror(e.log_error))
                                                      : std::nullopt);
  json.key("special_file")
      .optional_string(e.special.empty() ? std::nullopt : std::optional(e.special));
  json.key("as_user_passed").optional_boolean(as_user_passed);
  write_diagnostics_json(json, r, status);
  json.end_object();
  return json.finish();
}

}  // namespace

namespace {

// The request ended at an error page, before its decision.
void end_at(explanation& e, error_page page, std::string value) {
  e.page = page;
  e.page_value = std::move(value);
  e.decision.reset();
  e.pattern.reset();
  e.reason.clear();
  e.special.clear();
}

// Whether the user's try met a fault the request program meets too where
// kavrel-check found none (a missing file is the same for both).
bool fails(int error) {
  return error != 0 && error != ENOENT;
}

// The first file of the rule the user cannot open, in the lookup's
// order, with the index of each file's try as check_as_user makes them
// (repeats dropped, behind the homes file and the start-up file).
std::optional<rule_field> first_unopened(const explanation& e, const std::vector<int>& errors) {
  std::vector<std::string> tried;
  for (rule_field f : path_fields) {
    std::string path = buffer_text(e.path(f));
    auto at = std::find(tried.begin(), tried.end(), path);
    std::size_t index = 2 + static_cast<std::size_t>(at - tried.begin());
    if (at == tried.end()) tried.push_back(path);
    if (index + 1 < errors.size() && fails(errors[index])) return f;
  }
  return std::nullopt;
}

// The road as the user takes it where a file the user cannot read or
// write changes it: the homes file ends a request that names a Home, the
// start-up file and each file of the rule end the lookup with their
// pages, and a log the user cannot write costs the log line. `errors` in
// the order check_as_user gives them.
void follow_user_road(const options& o, explanation& e, const std::vector<int>& errors) {
  if (errors.size() < 3) return;
  if (e.home && fails(errors[0])) {
    e.home_accepted = false;
    e.home_unreadable = true;
    e.rule_number = 0;
    return end_at(e, error_page::missing_start_up_file, o.homes_file);
  }
  if (e.home_unreadable || e.page) return;
  if (fails(errors[1])) {
    e.rule_number = 0;
    return end_at(e, error_page::missing_start_up_file, buffer_text(e.start_up));
  }
  std::optional<rule_field> unopened =
      e.rule_number != 0 ? first_unopened(e, errors) : std::nullopt;
  if (unopened) return end_at(e, page_of_field(*unopened), buffer_text(e.path(*unopened)));
  if (e.decision && errors.back() != 0) e.log_error = errors.back();
}

// A log the request can open that is a FIFO: the open waits for a
// reader, which holds the log line and the page.
void wait_at_fifo(explanation& e) {
  if (!e.decision || e.log_error != 0 || !log_is_fifo(mapped_path(buffer_text(e.log)))) return;
  e.log_waits = true;
  e.special = "the access log " + quoted(buffer_text(e.log)) + " is " + log_fifo_text();
}

// --as USER for the files this request reads and the log it writes; the
// road then as the user takes it.
std::optional<std::string> check_request_as(const options& o, explanation& e, report& r) {
  std::vector<std::string> files;
  if (e.rule_number != 0) {
    for (rule_field f : path_fields) files.push_back(buffer_text(e.path(f)));
  }
  std::vector<int> errors;
  std::optional<std::string> line =
      check_as_user(*o.as_user, o.homes_file, e.start_up, files, e.log, r, &errors);
  follow_user_road(o, e, errors);
  return line;
}

}  // namespace

void warn_outside_road(outside_candidate& outside, const explanation& e, report& r) {
  std::string start_up = buffer_text(e.start_up);
  outside.check(e.start_up, "start-up file", 0, {start_up, 0}, r);
  if (e.rule_number == 0) return;
  for (rule_field f : path_fields) {
    outside.check(e.path(f), field_name(f), e.rule_number, {start_up, e.rule_line}, r);
  }
}

int run_explain_command(const options& o, out_stream& out, out_stream& err) {
  report r(o.allowed, o.json ? nullptr : &err);
  explanation e = explain_request(o.operands[0], o.operands[1], o.home, o.homes_file);
  if (e.decision) e.log_error = append_error(mapped_path(buffer_text(e.log)));
  outside_candidate outside(o, !e.home_accepted && !e.home_unreadable, "explain");
  warn_outside_road(outside, e, r);
  std::optional<std::string> as_user_line;
  if (o.as_user) as_user_line = check_request_as(o, e, r);
  wait_at_fifo(e);
  int status = r.errors() > 0 ? status_errors : status_of(e);
  if (o.json) {
    out.put(explanation_json(e, o.as_user ? std::optional(as_user_line.has_value()) : std::nullopt,
                             r, status));
  } else {
    out.put(explanation_text(e));
    if (as_user_line) out.put(*as_user_line + "\n");
  }
  return status;
}

}  // namespace kavrel::check
