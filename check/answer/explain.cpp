#include "check/check.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/invariant.hpp"
#include "base/sys.hpp"
#include "check/index/pattern_index.hpp"
#include "check/answer/rule_index.hpp"
#include "reply/reply.hpp"

namespace kavrel::check {

namespace {

std::string refusal_text(const refused_file& file, std::string_view role) {
  return "the " + std::string(role) + " " + quoted(file.path) + " is " +
         special_file_text(file.kind, role);
}

// The refusal of the core's open of the file in `role` just now, if any.
void note_refusal(explanation& e, std::string_view role) {
  if (!refused_files().empty() && e.special.empty()) {
    e.special = refusal_text(refused_files().front(), role);
  }
  refused_files().clear();
}

// The first pattern of the users file that matches, as decide_access
// finds it.
// The matching of the core, reading the users file once more; none when
// the file cannot be opened.
std::optional<users_match> match_users_file_of(explanation& e) {
  refused_files().clear();
  int fd = open_path(e.users);
  if (fd < 0) {
    note_refusal(e, "users file");
    return std::nullopt;
  }
  users_match match;
  {
    in_stream in(fd);
    match = match_users_file(in, e.identity.view(), line_counting::on);
  }
  close_fd(fd);
  return match;
}

// The same through the index of the users file, read once.
std::optional<users_match> match_in_index(explanation& e, const pattern_index& index) {
  if (is_refusal(index.fault())) {
    e.special = refusal_text({buffer_text(e.users), index.fault().kind}, "users file");
  }
  if (!index.fault().opened) return std::nullopt;
  return index.decide(e.identity.view());
}

void match_users(explanation& e, const pattern_index* index) {
  e.decision = access_decision::denied;
  std::optional<users_match> found = index ? match_in_index(e, *index) : match_users_file_of(e);
  if (!found) {
    e.reason = "the users file cannot be opened";
    return;
  }
  const users_match& match = *found;
  e.decision = match.decision;
  e.pattern = match.pattern;
  std::string file = shown(buffer_text(e.users));
  if (!e.pattern && match.read_error != 0) {
    e.reason = "the users file " + file + " cannot be read (" + std::strerror(match.read_error) +
               ") beyond its patterns, and none of them matched";
  } else if (!e.pattern) {
    e.reason = "no pattern of " + file + " holds the client or is held by it";
  } else {
    std::string where = quoted(buffer_text(e.pattern->head)) + " (" + file + ":" +
                        std::to_string(e.pattern->line) + ")";
    e.reason = e.pattern->in_identity ? "the client holds the pattern " + where
                                      : "the pattern " + where + " holds the client";
  }
}

void decide(explanation& e, const pattern_index* index) {
  if (identity_can_match(e.identity)) {
    match_users(e, index);
    return;
  }
  e.decision = access_decision::denied;
  e.reason = e.identity.empty()
                 ? "an empty client matches no pattern"
                 : "a client over " + std::to_string(identity_room) + " bytes is always denied";
}

// The page the decision sends, read as send_page_file reads it.
void send_page(explanation& e) {
  bool granted = e.decision == access_decision::granted;
  const path_text& path = granted ? e.ok_page : e.not_ok_page;
  const page_facts& page = read_page(path);
  e.page_size = page.size;
  e.page_hash = page.hash;
  if (is_refusal(page.fault)) {
    e.special =
        refusal_text({buffer_text(path), page.fault.kind}, granted ? "OK page" : "NOT OK page");
  } else if (!page.fault.opened) {
    // Gone since the lookup opened it: its error page, behind the log line.
    e.page_error = page.fault.error;
  } else {
    e.page_error = page.read_error;
  }
}

// Where a refusal of the lookup stands: the file of its error page.
std::string_view role_of_page(error_page page) {
  switch (page) {
    case error_page::missing_start_up_file:
      return "start-up file";
    case error_page::missing_users_file:
      return field_name(rule_field::users_file);
    case error_page::missing_ok_file:
      return field_name(rule_field::ok_page);
    case error_page::missing_not_ok_file:
      return field_name(rule_field::not_ok_page);
    default:
      return "file";
  }
}

}  // namespace

const path_text& explanation::page_path() const {
  return decision == access_decision::granted ? ok_page : not_ok_page;
}

const path_text& explanation::path(rule_field field) const {
  KAVREL_INVARIANT(field != rule_field::key);
  const path_text* paths[] = {&users, &ok_page, &not_ok_page};
  return *paths[field_index(field) - 1];
}

namespace {

// The request program reads the homes file only for a Home; one that it
// would wait on holds it there.
bool homes_file_refused(explanation& e, const std::string& homes_file) {
  file_fault fault;
  int fd = open_checked(homes_file.c_str(), fault);
  if (fd >= 0) close_fd(fd);
  if (!is_refusal(fault)) return false;
  e.special = refusal_text({homes_file, fault.kind}, "accepted homes file");
  return true;
}

// The rule of the key below `prefix` and the opening of its files, through
// the index of the start-up file when one is kept.
void look_up_rule_of(explanation& e, std::string_view prefix, start_up_indexes* indexes) {
  const rule_index* index = nullptr;
  if (indexes != nullptr) {
    build_locations(prefix, e.start_up, e.log);
    index = &indexes->of(e.start_up);
  }
  refused_files().clear();
  std::optional<lookup_result> indexed;
  if (index != nullptr) indexed = index->look_up(e.form_key, e.paths());
  lookup_result lookup =
      indexed ? *indexed : look_up_rule(prefix, e.form_key, e.paths(), line_counting::on);
  e.rule_number = lookup.rule_number;
  e.rule_line = lookup.rule_line;
  if (lookup.failure) {
    e.page = lookup.failure->page;
    note_refusal(e, role_of_page(*e.page));
    e.page_value = std::string(lookup.failure->value);
    if (lookup.failure->cut) e.page_value += overlong_mark;
  }
  refused_files().clear();
}

}  // namespace

explanation look_up_request(const std::string& key, const std::optional<std::string>& home,
                            const std::string& homes_file, bool home_trusted,
                            start_up_indexes* indexes) {
  explanation e;
  e.key = key;
  e.home = home;
  e.form_key.assign(e.key);
  if (home && !home_trusted && homes_file_refused(e, homes_file)) return e;
  home_answer answer = !home          ? home_answer::not_accepted
                       : home_trusted ? home_answer::accepted
                                      : home_lookup(*home, homes_file.c_str());
  e.home_accepted = answer == home_answer::accepted;
  std::string_view prefix = e.home_accepted ? std::string_view(*home) : std::string_view{};
  if (e.form_key.empty()) {
    build_locations(prefix, e.start_up, e.log);
    e.page = error_page::empty_or_missing_key;
  } else if (answer == home_answer::unreadable) {
    e.home_unreadable = true;
    e.page = error_page::missing_start_up_file;
    e.page_value = homes_file;
  } else {
    look_up_rule_of(e, prefix, indexes);
  }
  return e;
}

void decide_request(explanation& e, const std::string& client, const pattern_index* index) {
  e.client = client;
  e.identity.assign(e.client);
  if (e.page || !e.special.empty()) return;
  decide(e, index);
  if (e.special.empty()) send_page(e);
}

explanation explain_request(const std::string& key, const std::string& client,
                            const std::optional<std::string>& home, const std::string& homes_file,
                            bool home_trusted) {
  explanation e = look_up_request(key, home, homes_file, home_trusted);
  decide_request(e, client);
  return e;
}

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
  out += std::string("reply: the ") + (granted ? "OK page " : "NOT OK page ") +
         shown(buffer_text(e.page_path()));
  if (e.page_error != 0) {
    out += ", which cannot be read (" + std::string(std::strerror(e.page_error)) +
           "): the reply ends after its header, with status 255";
  }
  out += "\n";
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
  if (!e.special.empty()) return out + "reply: none: " + e.special + "\n";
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
  json.key("page_readable").boolean(e.decision && e.page_error == 0);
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
  bool logged = e.decision && e.special.empty();
  json.key("log_line").optional_string(logged ? std::optional(log_line_text(e)) : std::nullopt);
  json.key("log_file").optional_string(logged ? std::optional(buffer_text(e.log)) : std::nullopt);
  json.key("special_file")
      .optional_string(e.special.empty() ? std::nullopt : std::optional(e.special));
  json.key("as_user_passed").optional_boolean(as_user_passed);
  write_diagnostics_json(json, r, status);
  json.end_object();
  return json.finish();
}

}  // namespace

namespace {

// --as USER for the files this request reads and the log it writes.
std::optional<std::string> check_request_as(const options& o, const explanation& e, report& r) {
  std::vector<std::string> files;
  if (e.rule_number != 0) {
    for (rule_field f : path_fields) files.push_back(buffer_text(e.path(f)));
  }
  return check_as_user(*o.as_user, o.homes_file, e.start_up, files, e.log, r);
}

// The files of the road of a copy of a site explained without a map: the
// request program reads the default start-up file for a home it does not
// accept, and the files that file's rule names.
void warn_outside_road(const options& o, const explanation& e, report& r) {
  outside_candidate outside(o, !e.home_accepted && !e.home_unreadable, "explain");
  std::string start_up = buffer_text(e.start_up);
  outside.check(e.start_up, "start-up file", 0, {start_up, 0}, r);
  if (e.rule_number == 0) return;
  for (rule_field f : path_fields) {
    outside.check(e.path(f), field_name(f), e.rule_number, {start_up, e.rule_line}, r);
  }
}

}  // namespace

int run_explain_command(const options& o, out_stream& out, out_stream& err) {
  report r(o.allowed, o.json ? nullptr : &err);
  explanation e = explain_request(o.operands[0], o.operands[1], o.home, o.homes_file);
  warn_outside_road(o, e, r);
  std::optional<std::string> as_user_line;
  if (o.as_user) as_user_line = check_request_as(o, e, r);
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
