// kavrel-check admits: the users files chosen, read and shown.
#include "check/exposure/admits_command.hpp"

#include <algorithm>

#include "access/rule_lookup.hpp"
#include "check/answer/request.hpp"
#include "check/common/json.hpp"
#include "check/common/rule_fields.hpp"
#include "check/common/texts.hpp"
#include "check/exposure/admits.hpp"
#include "check/lint/start_up.hpp"

namespace kavrel::check {

// A file named by several used rules is listed at the place of the first one. The linear search
// keeps that order, which a set would lose.
std::vector<std::string> rules_users_files(const options& o, report& r) {
  std::string prefix = o.home.value_or("");
  path_text start_up, log;
  build_locations(prefix, start_up, log);
  start_up_file file =
      read_start_up_file(start_up, prefix.size() + start_up_file_location.size(), r);
  std::vector<std::string> files;
  for (const rule_entry& entry : file.rules) {
    if (!entry.used()) continue;
    std::string users = file.field_text(entry, rule_field::users_file);
    if (std::find(files.begin(), files.end(), users) == files.end()) files.push_back(users);
  }
  return files;
}

namespace {

// The users file of the rule of --key, as a request with that key finds
// it; none when the request ends at an error page first.
std::vector<std::string> key_users_file(const options& o, report& r) {
  explanation e = look_up_request(*o.key, o.home, o.homes_file);
  // A page alone does not end the command. When a rule was found before the page, its users file
  // is still returned and read.
  if (e.page && e.rule_number == 0) {
    r.error(buffer_text(e.start_up), 0,
            "a request with the key " + quoted(*o.key) + " ends at the error page \"" +
                std::string(error_page_heading(*e.page)) + "\"");
    // With no files the output is still written in full. The error noted above is what sets the
    // status.
    return {};
  }
  return {buffer_text(e.users)};
}

// Files named as operands win over --key, and --key wins over the rules of the start-up file, so
// the three sources are never mixed.
std::vector<std::string> files_to_read(const options& o, report& r) {
  if (!o.operands.empty()) return o.operands;
  if (o.key) return key_users_file(o, r);
  return rules_users_files(o, r);
}

void admits_as_text(const std::vector<std::string>& files, out_stream& out, report& r) {
  for (const std::string& file : files) {
    out.put("users file " + shown(file) + "\n");
    // Each pattern is put out while the file is read, so the patterns stand before the totals,
    // which are known only at the end.
    users_admits u = admits_of_users_file(
        file, [&](const pattern_admits& p) { out.put(pattern_admits_text(p)); });
    if (!u.readable) r.error(file, 0, "cannot read the users file");
    if (u.readable) out.put(users_admits_text(u));
    out.put("\n");
  }
  out.put(remote_host_text);
}

void admits_as_json(const std::vector<std::string>& files, out_stream& out, report& r) {
  json_writer json;
  json.begin_object().key("users_files").begin_array();
  for (const std::string& file : files) {
    json.begin_object().key("file").string(file).key("patterns").begin_array();
    // The callback writes into the "patterns" array opened above, so that array must stay open
    // until the whole file is read. Draining after each pattern keeps the text of a long file from
    // gathering in the writer.
    users_admits u = admits_of_users_file(file, [&](const pattern_admits& p) {
      pattern_admits_json(json, p);
      json.drain(out);
    });
    json.end_array().key("readable").boolean(u.readable);
    if (!u.readable) r.error(file, 0, "cannot read the users file");
    users_admits_json(json, u);
    json.end_object();
  }
  json.end_array().key("remote_host").string(remote_host_text);
  // Written after the loop, so that the read errors of all the files are among the diagnostics.
  write_diagnostics_json(json, r, r.status());
  json.end_object();
  out.put(json.finish());
}

}  // namespace

int run_admits_command(const options& o, out_stream& out, out_stream& err) {
  // For JSON the report gets no error stream, as the diagnostics go into the document instead.
  report r(o.allowed, o.json ? nullptr : &err);
  std::vector<std::string> files = files_to_read(o, r);
  if (o.json) {
    admits_as_json(files, out, r);
  } else {
    admits_as_text(files, out, r);
  }
  return r.errors() > 0 ? status_errors : status_clean;
}

}  // namespace kavrel::check
