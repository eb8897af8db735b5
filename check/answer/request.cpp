// kavrel-check: the road of one request as the request program takes it,
// through the core's own lookup and matching or through the indexes that
// decide as they do.
#include "check/answer/request.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "access/accepted_homes.hpp"
#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/invariant.hpp"
#include "base/sys.hpp"
#include "check/answer/rule_index.hpp"
#include "check/common/core_opens.hpp"
#include "check/common/files.hpp"
#include "check/common/texts.hpp"
#include "check/index/pattern_index.hpp"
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

// The first pattern of the users file that matches, found by the core's
// matching as decide_access finds it, the users file read once more; none
// when the file cannot be opened.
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
  if (!e.special.empty()) {
    e.decision.reset();  // the reading never ends or waits: nothing is decided
    return;
  }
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

// Whether the lookup was held at a file of the rule that is a device: the
// request program opens it at once and goes on.
bool stopped_at_device(const lookup_result& lookup) {
  return lookup.failure && lookup.failure->page != error_page::missing_start_up_file &&
         !refused_files().empty() && opens_at_once(refused_files().front().kind);
}

// The error page of the lookup's failure, or none where the lookup waits
// on a file: the request hangs there.
void note_lookup_failure(explanation& e, const lookup_failure& failure) {
  note_refusal(e, role_of_page(failure.page));
  if (!e.special.empty()) return;
  e.page = failure.page;
  e.page_value = std::string(failure.value);
  if (failure.cut) e.page_value += overlong_mark;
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
  if (stopped_at_device(lookup)) {
    // The lookup opens the rule's files and reads none of them.
    refused_files().clear();
    devices_open_at_once opened;
    lookup = finish_lookup(e.form_key, e.paths(), lookup.rule_number, lookup.rule_line);
  }
  e.rule_number = lookup.rule_number;
  e.rule_line = lookup.rule_line;
  if (lookup.failure) note_lookup_failure(e, *lookup.failure);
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
                                      : look_up_home(*home, homes_file.c_str());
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

}  // namespace kavrel::check
