// kavrel-check replay [LOG...]: every request of the logs decided again
// with the files as they are now, and the decisions that change.
#include "check/log/replay.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "access/accepted_homes.hpp"
#include "check/answer/request.hpp"
#include "check/answer/rule_index.hpp"
#include "check/common/dates.hpp"
#include "check/common/path_map.hpp"
#include "check/common/texts.hpp"
#include "check/index/pattern_index.hpp"
#include "check/lint/as_user.hpp"
#include "check/lint/candidate.hpp"
#include "check/log/entry.hpp"
#include "check/log/flat_cache.hpp"
#include "check/log/input.hpp"

namespace kavrel::check {

namespace {

// Replay decides each line as it is read and keeps only what it lists, so
// that its memory does not grow with the log: the lookups of at most this
// many distinct keys and the replies of at most this many key-client pairs
// are kept (each in one of four places, the one met least recently given
// up to a new one), and at most this many changes are listed.
constexpr std::size_t kept_lookups = 1 << 19;
constexpr std::size_t kept_replies = 1 << 17;
constexpr std::size_t listed_changes = 1000;
// The distinct lookups (all but their keys) and replies kept at most; past
// either, every kept lookup or reply is forgotten at once.
constexpr std::size_t kept_lookup_bases = 1 << 14;
constexpr std::size_t kept_distinct_replies = 1 << 14;

// Users files indexed at once; an index is built once for each, and again
// only after the room was full.
constexpr std::size_t kept_indexes = 16;

// The whole reply of a request: what it is called in the list, and a text
// that equal replies share (the error page and its value, or the decision
// and the bytes of the page sent).
struct reply {
  std::string label;
  std::string page;  // the page file sent; empty for an error page or none
  std::string signature;
  std::string logged;  // the decision of its log line; empty when it writes none

  bool page_endless() const { return !logged.empty() && signature.starts_with("none\n"); }
};

reply reply_of(const explanation& e) {
  if (!e.special.empty() && !e.decision) return {"no reply", "", "none\n" + e.special, ""};
  if (e.page) {
    std::string heading(error_page_heading(*e.page));
    return {heading, "", "error\n" + heading + "\n" + e.page_value, ""};
  }
  bool granted = e.decision == access_decision::granted;
  std::string decision = granted ? "granted" : "denied";
  std::string label = decision;
  if (e.page_error != 0) label += ", page unreadable";
  std::string page = buffer_text(granted ? e.ok_page : e.not_ok_page);
  // A page that never ends: its log line is written, and no reply.
  if (!e.special.empty()) return {label + ", no reply", page, "none\n" + e.special, decision};
  return {label, page,
          label + "\n" + std::to_string(e.page_size) + "\n" + std::to_string(e.page_hash) + "\n" +
              std::to_string(e.page_error),
          decision};
}

struct change_key {
  std::string from, to, key, client;
  auto operator<=>(const change_key&) const = default;
};

struct change_facts {
  std::size_t count = 0;
  std::string first_date, last_date;  // of the log's form
  std::string first_iso, last_iso;
};

// The distinct replies met, each held once, so that the many key-client
// pairs that get the same reply keep two numbers each.
class reply_table {
 public:
  std::uint32_t add(reply r) {
    std::string key = r.label + '\0' + r.page + '\0' + r.signature;
    auto [at, added] = numbers_.emplace(std::move(key), static_cast<std::uint32_t>(kept_.size()));
    if (added) kept_.push_back(std::move(r));
    return at->second;
  }
  const reply& operator[](std::uint32_t number) const { return kept_[number]; }
  std::size_t size() const { return kept_.size(); }
  void clear() {
    kept_.clear();
    numbers_.clear();
  }

 private:
  std::vector<reply> kept_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
};

// The replies of one key-client pair, by their numbers in the table: the
// configuration replayed against, and the live one when a map is followed.
struct pair_replies {
  static constexpr std::uint32_t none = UINT32_MAX;
  std::uint32_t now = none;
  std::uint32_t live = none;
};

struct replies {
  const reply* now;
  const reply* live;  // null without a map
};

// The lookups of keys, each kept as the lookup of its rule less the key:
// keys whose rules name the same files share one.
class kept_lookups_of {
 public:
  std::optional<explanation> find(const std::string& key) {
    const kept* k = keys_.find(key);
    if (k == nullptr) return std::nullopt;
    explanation e = bases_[k->base];
    e.key = key;
    e.form_key.assign(e.key);
    e.rule_number = k->rule_number;
    e.rule_line = k->rule_line;
    return e;
  }
  void add(const std::string& key, const explanation& e) {
    std::string signature = signature_of(e);
    auto [at, added] = base_of_.try_emplace(signature, static_cast<std::uint32_t>(bases_.size()));
    if (added) {
      if (bases_.size() >= kept_lookup_bases) {
        clear();
        at = base_of_.try_emplace(std::move(signature), 0).first;
      }
      bases_.push_back(e);
    }
    keys_.add(key, {at->second, e.rule_number, e.rule_line});
  }

 private:
  struct kept {
    std::uint32_t base;
    std::size_t rule_number, rule_line;
  };
  // What a lookup holds besides its key and the rule's place.
  static std::string signature_of(const explanation& e) {
    std::string s;
    for (const path_text* p : {&e.start_up, &e.log, &e.users, &e.ok_page, &e.not_ok_page}) {
      s += p->view();
      s += p->overlong() ? "\1\0" : "\0\0";
    }
    s += std::to_string(e.page ? static_cast<int>(*e.page) : -1) + '\0' + e.page_value + '\0' +
         e.special + '\0' + (e.home_accepted ? '1' : '0') + (e.home_unreadable ? '1' : '0');
    return s;
  }
  void clear() {
    keys_.clear();
    bases_.clear();
    base_of_.clear();
  }

  flat_cache<kept> keys_{kept_lookups};
  std::vector<explanation> bases_;
  std::unordered_map<std::string, std::uint32_t> base_of_;
};

struct replay_run {
  replay_run(const options& opts, report& messages)
      : o(opts),
        r(messages),
        outside(opts, opts.home && !is_accepted_home(*opts.home, opts.homes_file.c_str()),
                "replay") {}

  const options& o;
  report& r;
  std::string log;
  std::string home;  // the configuration replayed against; empty: the default
  std::size_t requests = 0;
  std::size_t changed = 0;
  std::size_t unlisted = 0;  // changed requests beyond the listed changes
  std::map<change_key, change_facts> changes;
  kept_lookups_of looked_up[2];                                             // [map followed]
  flat_cache<pair_replies> decided{kept_replies};                           // key '\0' client
  reply_table replies_met;                                                  // of `decided`
  std::unordered_map<std::string, std::unique_ptr<pattern_index>> indexes;  // by the file read
  start_up_indexes start_ups;
  outside_candidate outside;
  std::unordered_set<std::string> rule_files;  // for --as, at most kept_lookups
  path_text start_up, log_path;                // of the home
  bool as_user_passed = false;
};

bool mapped(const options& o) {
  return o.map.has_value();
}

// The files of the rule selected, when they lie outside a copy of a site.
void warn_outside(replay_run& run, const explanation& e) {
  if (e.rule_number == 0) return;
  std::string start_up = buffer_text(e.start_up);
  for (rule_field f : path_fields) {
    run.outside.check(e.path(f), field_name(f), e.rule_number, {start_up, e.rule_line}, run.r);
  }
}

// The files of the rules met, for --as.
void note_rule_files(replay_run& run, const explanation& e) {
  run.start_up = e.start_up;
  run.log_path = e.log;
  if (e.rule_number == 0 || run.rule_files.size() >= kept_lookups) return;
  for (rule_field f : path_fields) run.rule_files.insert(buffer_text(e.path(f)));
}

// The index of the users file, when it holds every pattern the request
// program would read (else the core's matching reads the file).
const pattern_index* index_of(replay_run& run, const path_text& users) {
  if (users.overlong()) return nullptr;
  std::string file = mapped_path(users.view());
  auto found = run.indexes.find(file);
  if (found == run.indexes.end()) {
    if (run.indexes.size() >= kept_indexes) run.indexes.clear();
    found = run.indexes.emplace(file, std::make_unique<pattern_index>(users.c_str())).first;
  }
  const pattern_index& index = *found->second;
  return index.complete() || is_refusal(index.fault()) ? &index : nullptr;
}

// The lookup of `key`, kept unless it cost no more than a search of the
// start-up file's index: a key no rule has, which a visitor may vary at
// will, takes no room.
explanation lookup_of(replay_run& run, const std::string& key, bool followed) {
  kept_lookups_of& lookups = run.looked_up[followed ? 1 : 0];
  if (std::optional<explanation> kept = lookups.find(key)) return *std::move(kept);
  explanation e = look_up_request(key, run.o.home, run.o.homes_file, true, &run.start_ups);
  note_rule_files(run, e);
  if (!followed || !mapped(run.o)) warn_outside(run, e);
  if (e.page == error_page::missing_key && run.start_ups.of(e.start_up).complete()) return e;
  lookups.add(key, e);
  return e;
}

// The reply to `key` from `client`, with the map followed or not.
reply decide(replay_run& run, const std::string& key, const std::string& client, bool followed) {
  follow_path_map(followed);
  explanation e = lookup_of(run, key, followed);
  decide_request(e, client, index_of(run, e.users));
  follow_path_map(false);
  return reply_of(e);
}

replies replies_of(replay_run& run, const log_entry& entry) {
  std::string pair = entry.key + '\0' + entry.client;
  pair_replies* found = run.decided.find(pair);
  if (found == nullptr) {
    if (run.replies_met.size() >= kept_distinct_replies) {
      run.decided.clear();
      run.replies_met.clear();
    }
    pair_replies both;
    both.now = run.replies_met.add(decide(run, entry.key, entry.client, mapped(run.o)));
    if (mapped(run.o)) both.live = run.replies_met.add(decide(run, entry.key, entry.client, false));
    found = &run.decided.add(pair, both);
  }
  const pair_replies& both = *found;
  return {&run.replies_met[both.now],
          both.live == pair_replies::none ? nullptr : &run.replies_met[both.live]};
}

// The two ends of a change, when the reply changes: from the live reply
// when a map is followed, else from the logged decision.
std::optional<std::pair<std::string, std::string>> change_of(const replies& both,
                                                             const log_entry& entry) {
  const reply& now = *both.now;
  if (both.live == nullptr) {
    std::string was = entry.granted ? "granted" : "denied";
    // A line the request program would write as it was written, even
    // where the page it then sends never ends.
    if (now.label == was || (now.page_endless() && now.logged == was)) return std::nullopt;
    return std::pair(was, now.label);
  }
  const reply& live = *both.live;
  if (live.signature == now.signature) return std::nullopt;
  if (live.label != now.label) return std::pair(live.label, now.label);
  // The same decision with another page, or the page changed.
  std::string to = now.label + ": " + shown(now.page);
  if (now.page == live.page) to += " (changed)";
  return std::pair(live.label + ": " + shown(live.page), to);
}

void count_change(replay_run& run, const change_key& k, const log_entry& entry,
                  const std::optional<std::string>& iso) {
  auto at = run.changes.find(k);
  if (at == run.changes.end()) {
    if (run.changes.size() >= listed_changes) {
      ++run.unlisted;
      return;
    }
    at = run.changes.emplace(k, change_facts{}).first;
  }
  change_facts& c = at->second;
  ++c.count;
  std::string order = iso.value_or("");
  if (c.count == 1 || order < c.first_iso) {
    c.first_iso = order;
    c.first_date = std::string(entry.date);
  }
  if (c.count == 1 || order >= c.last_iso) {
    c.last_iso = order;
    c.last_date = std::string(entry.date);
  }
}

void replay_entry(replay_run& run, const log_entry& entry) {
  // The date in ISO form, only where it is used: most lines change nothing.
  auto iso_of = [&] {
    return entry.time ? std::optional<std::string>(iso_date(*entry.time)) : std::nullopt;
  };
  std::optional<std::string> iso;
  if (run.o.since && (!(iso = iso_of()) || *iso < *run.o.since)) return;
  ++run.requests;
  std::optional<std::pair<std::string, std::string>> change =
      change_of(replies_of(run, entry), entry);
  if (!change) return;
  ++run.changed;
  if (!run.o.since) iso = iso_of();
  count_change(run, {change->first, change->second, entry.key, entry.client}, entry, iso);
}

std::string configuration_text(const replay_run& run) {
  std::string home = run.home.empty() ? std::string("the default location") : quoted(run.home);
  if (!mapped(run.o)) return home;
  return home + " with " + quoted(run.o.map->first) + " read from " + quoted(run.o.map->second) +
         ", side by side with the live one";
}

std::string replay_text(const replay_run& run) {
  std::string out = shown(run.log) + ": " + counted(run.requests, "request") +
                    " replayed against the configuration of " + configuration_text(run) + ": " +
                    std::to_string(run.changed) + " would change\n";
  std::string group;
  for (const auto& [k, c] : run.changes) {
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
  if (run.unlisted > 0) {
    out += "and " + counted(run.unlisted, "more changed request") +
           ", not listed: the list holds " + std::to_string(listed_changes) +
           " changes of a key and a client\n";
  }
  return out;
}

// A copy whose files lie outside it is not tried honestly: its replay
// never passes.
int status_of(const replay_run& run) {
  if (run.r.errors() > 0) return status_errors;
  return run.changed > 0 || run.outside.any() ? status_warnings : status_clean;
}

void write_changes_json(json_writer& json, const replay_run& run) {
  json.key("changes").begin_array();
  for (const auto& [k, c] : run.changes) {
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
}

std::string replay_json(const replay_run& run) {
  json_writer json;
  json.begin_object();
  json.key("command").string("replay");
  json.key("log").string(run.log);
  json.key("home").optional_string(run.home.empty() ? std::nullopt : std::optional(run.home));
  if (mapped(run.o)) {
    json.key("map").begin_object().key("live").string(run.o.map->first);
    json.key("candidate").string(run.o.map->second).end_object();
  }
  json.key("requests").number(run.requests);
  json.key("changed").number(run.changed);
  write_changes_json(json, run);
  json.key("unlisted").number(run.unlisted);
  json.key("as_user_passed")
      .optional_boolean(run.o.as_user ? std::optional(run.as_user_passed) : std::nullopt);
  write_diagnostics_json(json, run.r, status_of(run));
  json.end_object();
  return json.finish();
}

// --as USER: the home's start-up file and log, and the files of the rules
// met, with the map followed as the candidate's replies follow it.
std::optional<std::string> check_replay_as_user(replay_run& run) {
  build_locations(run.home, run.start_up, run.log_path);
  follow_path_map(mapped(run.o));
  std::optional<std::string> line =
      check_as_user(*run.o.as_user, run.o.homes_file, run.start_up,
                    {run.rule_files.begin(), run.rule_files.end()}, run.log_path, run.r);
  run.as_user_passed = line.has_value();
  follow_path_map(false);
  return line;
}

}  // namespace

int run_replay_command(const options& o, out_stream& out, out_stream& err) {
  report r(o.allowed, o.json ? nullptr : &err);
  replay_run run(o, r);
  std::vector<std::string> logs = o.operands;
  if (logs.empty()) logs.push_back(log_of_home(o));
  run.log = logs.size() == 1 ? logs[0] : std::to_string(logs.size()) + " logs";
  run.home = o.home.value_or("");
  if (o.map) set_path_map(o.map->first, o.map->second);
  bool readable = read_logs(logs, r, [&](const logged_request& q) { replay_entry(run, q.entry); });
  std::optional<std::string> as_user_line;
  if (o.as_user) as_user_line = check_replay_as_user(run);
  if (o.json) {
    out.put(replay_json(run));
  } else if (readable) {
    out.put(replay_text(run));
    if (as_user_line) out.put(*as_user_line + "\n");
  }
  return status_of(run);
}

}  // namespace kavrel::check
