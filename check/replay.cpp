/*
 * Replays the entries of an access log against the present rules and tells which requests would
 * now end differently. run_replay_command hands each entry to replay_entry, which gathers counts
 * and date ranges in one replay_facts; replay_text and replay_json only read it afterwards.
 * Outcomes are kept for each key and client, so a pair that recurs in the log is explained once.
 */
#include "check/check.hpp"

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace kavrel::check {

namespace {

// How a request ends: "granted", "denied", or the heading of its error page
// (or "no reply" when a file of the rule is not a regular file).
std::string outcome_of(const explanation& e) {
  if (!e.special.empty()) return "no reply";
  if (e.page) return error_page_heading(*e.page).data();
  return e.decision == access_decision::granted ? "granted" : "denied";
}

// The order of the members matters: the defaulted comparison sorts by from, then to, so changes of
// one direction stand together in the map, as replay_text needs for its headings.
struct change_key {
  std::string from, to, key, client;
  auto operator<=>(const change_key&) const = default;
};

struct change_facts {
  std::size_t count = 0;
  std::string first_date, last_date;  // of the log's form
  // The sortable forms of the dates above; empty when date_order gave none.
  std::string first_iso, last_iso;
};

struct replay_facts {
  std::string log;
  std::string home;  // the configuration replayed against; empty: the default
  std::size_t requests = 0;
  std::size_t changed = 0;
  std::map<change_key, change_facts> changes;
  std::map<std::pair<std::string, std::string>, std::string> decided;  // key, client
};

void replay_entry(replay_facts& f, const options& o, const log_entry& entry) {
  std::optional<std::string> iso = date_order(entry.date);
  // With a lower bound, an entry without a sortable date is left out; without a bound it counts.
  if (o.since && (!iso || *iso < *o.since)) return;
  ++f.requests;
  auto [at, fresh] = f.decided.try_emplace({entry.key, entry.client});
  if (fresh) {
    at->second = outcome_of(explain_request(entry.key, entry.client, o.home, o.homes_file, true));
  }
  std::string was = entry.granted ? "granted" : "denied";
  // A "no reply" outcome equals neither word of the log, so it counts as a change from either.
  if (at->second == was) return;
  ++f.changed;
  change_facts& c = f.changes[{was, at->second, entry.key, entry.client}];
  ++c.count;
  std::string order = iso.value_or("");
  // An entry without a sortable date has the empty order, which sorts before real dates: it takes
  // over first_date, but reaches last_date only while this change has no dated entry.
  if (c.count == 1 || order < c.first_iso) {
    c.first_iso = order;
    c.first_date = std::string(entry.date);
  }
  // Among equal dates the end moves on to the later entry of the log, while the start above keeps
  // the earlier one.
  if (c.count == 1 || order >= c.last_iso) {
    c.last_iso = order;
    c.last_date = std::string(entry.date);
  }
}

std::string replay_text(const replay_facts& f) {
  std::string out = shown(f.log) + ": " + counted(f.requests, "request") +
                    " replayed against the configuration of " +
                    (f.home.empty() ? std::string("the default location") : quoted(f.home)) + ": " +
                    std::to_string(f.changed) + " would change\n";
  std::string group;
  for (const auto& [k, c] : f.changes) {
    std::string heading = k.from + " -> " + k.to;
    if (heading != group) {
      group = heading;
      out += group + ":\n";
    }
    out += "  key " + quoted(k.key) + ", client " + quoted(k.client) + ": " +
           counted(c.count, "request") + ", " + c.first_date;
    if (c.count > 1) out += " to " + c.last_date;
    out += "\n";
  }
  return out;
}

// Errors outrank changes, and changes alone give the warnings status even if the report holds no
// warning.
int status_of(const replay_facts& f, const report& r) {
  if (r.errors() > 0) return status_errors;
  return f.changed > 0 ? status_warnings : status_clean;
}

std::string replay_json(const replay_facts& f, const report& r) {
  json_writer json;
  json.begin_object();
  json.key("command").string("replay");
  json.key("log").string(f.log);
  json.key("home").optional_string(f.home.empty() ? std::nullopt : std::optional(f.home));
  json.key("requests").number(f.requests);
  json.key("changed").number(f.changed);
  json.key("changes").begin_array();
  for (const auto& [k, c] : f.changes) {
    json.begin_object();
    json.key("from").string(k.from).key("to").string(k.to);
    json.key("key").string(k.key).key("client").string(k.client);
    json.key("requests").number(c.count);
    json.key("first_date")
        .optional_string(c.first_iso.empty() ? std::nullopt : std::optional(c.first_iso));
    json.key("last_date")
        .optional_string(c.last_iso.empty() ? std::nullopt : std::optional(c.last_iso));
    json.end_object();
  }
  json.end_array();
  write_diagnostics_json(json, r, status_of(f, r));
  json.end_object();
  return json.finish();
}

}  // namespace

int run_replay_command(const options& o, out_stream& out, out_stream& err) {
  report r(o.allowed, o.json ? nullptr : &err);
  replay_facts f;
  f.log = o.operands.empty() ? log_of_home(o) : o.operands[0];
  f.home = o.home.value_or("");
  bool readable =
      read_log(f.log, r, [&](const log_entry& e) { replay_entry(f, o, e); }).has_value();
  // JSON is written even when the log could not be read, with whatever was gathered, so its reader
  // gets an object in either case.
  if (o.json) {
    out.put(replay_json(f, r));
  } else if (readable) {
    out.put(replay_text(f));
  }
  return status_of(f, r);
}

}  // namespace kavrel::check
