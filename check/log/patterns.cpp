// kavrel-check log --patterns: the logged requests decided again, counted
// by the pattern that grants them.
#include "check/log/patterns.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "access/rule_lookup.hpp"
#include "check/answer/request.hpp"
#include "check/answer/rule_index.hpp"
#include "check/common/files.hpp"
#include "check/common/rule_fields.hpp"
#include "check/common/texts.hpp"
#include "check/lint/start_up.hpp"
#include "check/log/entry.hpp"
#include "check/log/page.hpp"

namespace kavrel::check {

namespace {

// An address needs a decimal digit as well as a dot or colon, since hex letters alone can spell a
// name: "fe80::1" passes, while "cafe.de" has no digit and is handled as a host name.
bool is_address_like(std::string_view client) {
  bool digit = false;
  for (char c : client) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
    digit = digit || (c >= '0' && c <= '9');
  }
  return digit && client.find_first_of(".:") != std::string_view::npos;
}

std::size_t separators_in(std::string_view text, std::string_view separators) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [&](char c) {
    return separators.find(c) != std::string_view::npos;
  }));
}

// The whole leading groups the client and the pattern share.
std::string_view shared_groups(std::string_view client, std::string_view pattern) {
  // Counts equal leading bytes first; this run may stop in the middle of a group, so the cut below
  // takes it back to a separator.
  std::size_t same = 0;
  while (same < client.size() && same < pattern.size() && client[same] == pattern[same]) ++same;
  std::size_t cut = client.substr(0, same).find_last_of(".:");
  return cut == std::string_view::npos ? std::string_view{} : client.substr(0, cut + 1);
}

// The whole trailing labels the client and the pattern share, from a dot.
std::string_view shared_labels(std::string_view client, std::string_view pattern) {
  std::size_t same = 0;
  // Both size checks come before the subtraction, so neither index can wrap below zero, even for
  // an empty client or pattern.
  while (same < client.size() && same < pattern.size() &&
         client[client.size() - 1 - same] == pattern[pattern.size() - 1 - same]) {
    ++same;
  }
  // Searching forward from the start of the shared run drops a label shared in part:
  // "myexample.org" and ".example.org" agree on "example.org", but the result is ".org". With
  // nothing shared the search starts at the end of the client and finds no dot.
  std::size_t from = client.find('.', client.size() - same);
  return from == std::string_view::npos ? std::string_view{} : client.substr(from);
}

}  // namespace

// Scans the patterns once and keeps the longest shared run. The kind of client picks the
// comparison: addresses are compared from the front, host names from the back.
std::optional<nearest_pattern> nearest_to(const std::string& client,
                                          const std::vector<pattern_usage::pattern>& patterns) {
  bool address = is_address_like(client);
  std::optional<nearest_pattern> best;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::string_view shared =
        address ? shared_groups(client, patterns[i].head) : shared_labels(client, patterns[i].head);
    // One shared separator is too weak a hint: "10." or ".org" alone would tie a client to
    // unrelated patterns. ".example.org" holds two dots and counts.
    if (separators_in(shared, address ? ".:" : ".") < 2) continue;
    // A strictly longer run is needed to replace the best, so among equal runs the earliest
    // pattern stays. The run is copied because `shared` is only a view.
    if (!best || shared.size() > best->shared.size()) best = {i, std::string(shared)};
  }
  return best;
}

// Keeps a reference to the options, which look_up() reads again for each lookup it makes, so they
// must outlive this object. The users files are indexed here, before the first add().
pattern_usage::pattern_usage(const options& o, report& r) : o_(o) {
  std::string prefix = o.home.value_or("");
  path_text start_up, log;
  build_locations(prefix, start_up, log);
  start_up_ = buffer_text(start_up);
  start_up_file file =
      read_start_up_file(start_up, prefix.size() + start_up_file_location.size(), r);
  start_up_readable_ = file.readable;
  // Rules that share a users file share its index.
  std::map<std::string, std::shared_ptr<const pattern_index>> indexes;
  for (const rule_entry& entry : file.rules) {
    // A rule skipped here gets no place in rules_, so a lookup that selects its number ends as "no
    // reply" in look_up().
    if (!entry.used()) continue;
    std::string users_file = file.field_text(entry, rule_field::users_file);
    // The first rule that names a file finds a null pointer here and fills it through the
    // reference; later rules with the same text get the same index without building it again.
    std::shared_ptr<const pattern_index>& index = indexes[users_file];
    if (!index) index = std::make_shared<const pattern_index>(users_file.c_str());
    add_rule(entry.number, file.field_text(entry, rule_field::key), users_file, index);
  }
}

// Copies the patterns in the order of the index. That order must stay, because decide() gets a
// place in the index and add() uses it as a place in this list.
void pattern_usage::add_rule(std::size_t number, std::string key, std::string users_file,
                             std::shared_ptr<const pattern_index> index) {
  rule& added = rules_.emplace_back();
  added.number = number;
  added.key = std::move(key);
  added.users_file = std::move(users_file);
  const file_fault& fault = index->fault();
  added.readable = fault.opened && fault.error == 0 && !fault.too_long;
  for (std::size_t i = 0; i < index->count(); ++i) {
    std::string_view text = index->text(i);
    // The head is cut to identity_room bytes while the size stays that of the whole pattern, so
    // the two differ for a long pattern.
    added.patterns.push_back(
        {std::string(text.substr(0, identity_room)), text.size(), index->line(i), 0, {}});
  }
  // Moved last, since the fault and the loop above still read through the pointer.
  added.index = std::move(index);
  // Maps the rule's number to its place in rules_; should a number come twice, the first rule
  // keeps it.
  rule_of_number_.try_emplace(number, rules_.size() - 1);
}

// The lookup of the key and the opening of its rule's files, as a request
// with no client meets them: the rule it selects, or how every request of
// the key ends. A key no rule has is found again at once through the
// start-up file's index and is not kept.
pattern_usage::outcome pattern_usage::look_up(const std::string& key) {
  // Returns a copy, so that decide() can set a pattern or ending for one client without changing
  // what is kept for the key.
  if (const outcome* kept = looked_up_.find(key)) return *kept;
  explanation e = look_up_request(key, o_.home, o_.homes_file, true, &start_ups_);
  outcome found;
  auto at = rule_of_number_.find(e.rule_number);
  if (e.page && e.special.empty()) {
    found.ending = page_name(*e.page);
  } else if (e.special.empty() && at != rule_of_number_.end()) {
    // Stored one higher than the place, to leave 0 for "no rule decides": the first rule in rules_
    // is 1, whatever its number in the start-up file. Users of the outcome subtract the 1 again.
    found.rule = at->second + 1;
  } else {
    // Reached when the lookup reports something special, or when it selects a rule that has no
    // place in rules_.
    found.ending = "no reply";
  }
  // Both conditions are needed: if the index is not complete, the result is kept even for a key
  // without a rule.
  if (e.rule_number == 0 && start_ups_.of(e.start_up).complete()) return found;
  looked_up_.add(key, found);
  return found;
}

// Joins two steps: the lookup, kept by key, gives the rule, and the rule's index then decides this
// client. Clients are not cached, so each request asks the index again.
pattern_usage::outcome pattern_usage::decide(const log_entry& entry) {
  outcome decided = look_up(entry.key);
  if (decided.rule == 0) return decided;
  const pattern_index& index = *rules_[decided.rule - 1].index;
  identity_text identity;
  identity.assign(entry.client);
  // The refused file matters only to a client that could match a pattern; one that cannot goes on
  // to the index below and is decided there.
  if (is_refusal(index.fault()) && identity_can_match(identity)) {
    // The users file is read without end or waited on.
    return {0, std::nullopt, "no reply"};
  }
  // Left empty when no pattern grants, which add() counts as a denial.
  decided.pattern = index.first_granting(entry.client);
  return decided;
}

// Each request ends in exactly one count: undecided by its ending, denied by its rule, or granted
// by its pattern.
void pattern_usage::add(const logged_request& q) {
  outcome o = decide(q.entry);
  if (o.rule == 0) {
    ++undecided_[o.ending];
    return;
  }
  rule& r = rules_[o.rule - 1];
  // The range check comes after the empty check and keeps the access below inside the list; a
  // place beyond it counts as denied.
  if (!o.pattern || *o.pattern >= r.patterns.size()) {
    ++r.denied;
    // The rule's place goes in front, so a client denied under two rules is counted separately for
    // each. For the first rule the text is "0", a zero byte, then the client. most_denied() takes
    // this apart again and depends on this form.
    denied_.add(std::to_string(o.rule - 1) + '\0' + q.entry.client);
    return;
  }
  pattern& p = r.patterns[*o.pattern];
  ++p.granted;
  // A request without a parsed time still counts as granted but leaves the dates alone, so a
  // pattern can have grants and no dates.
  if (q.when) p.dates.add(*q.when, q.entry.date);
}

namespace {

std::string pattern_text(const pattern_usage::pattern& p) {
  return quoted_utf8(head_text(p.head, p.size));
}

// `rule` is the place in rules_ counted from 0, unlike outcome::rule, which is one higher. `error`
// is how much too high `count` may be.
struct denied_client {
  std::size_t rule;
  std::string client;
  std::size_t count, error;
};

// The clients denied most: all that are kept, or only those that surely
// stand out.
std::vector<denied_client> most_denied(const heavy_hitters& denied, bool standing_out) {
  std::vector<denied_client> out;
  for (const auto& c :
       standing_out ? denied.standing_out(most_denied_shown) : denied.top(most_denied_shown)) {
    // The first zero byte is the seam, since the digits before it cannot contain one.
    std::size_t seam = c.text.find('\0');
    out.push_back({std::stoul(c.text.substr(0, seam)), c.text.substr(seam + 1), c.count, c.error});
  }
  return out;
}

// Reads `last` after testing only `first`, so it relies on date_span setting the two together.
std::string span_of(const date_span& d) {
  return d.first ? ", " + d.first->text + " to " + d.last->text : "";
}

// A rule's patterns with what each granted.
std::string rule_text(const pattern_usage::rule& r) {
  std::string out = "rule " + std::to_string(r.number) + ", key " + quoted_utf8(r.key) +
                    ", users file " + quoted_utf8(r.users_file) +
                    (r.readable ? "" : " (cannot be read)") + ":\n";
  for (const pattern_usage::pattern& p : r.patterns) {
    out += "  line " + std::to_string(p.line) + " " + pattern_text(p) + ": " +
           (p.granted == 0 ? "none" : counted(p.granted, "request")) + span_of(p.dates) + "\n";
  }
  return out + "  denied: " + counted(r.denied, "request") + "\n";
}

std::string undecided_text(const std::map<std::string, std::size_t>& undecided) {
  std::string out;
  if (!undecided.empty()) out += "requests no pattern decides now:\n";
  for (const auto& [ending, count] : undecided) {
    out += "  " + ending + ": " + counted(count, "request") + "\n";
  }
  return out;
}

// What each pattern of each users file granted, summed over the rules
// that share the file.
std::map<std::string, std::vector<std::size_t>> granted_by_file(
    const std::vector<pattern_usage::rule>& rules) {
  std::map<std::string, std::vector<std::size_t>> granted;
  for (const pattern_usage::rule& r : rules) {
    std::vector<std::size_t>& sums = granted[r.users_file];
    // Grows the sums to the longest list seen and never shrinks them. A file met for the first
    // time starts empty and gets zeros.
    sums.resize(std::max(sums.size(), r.patterns.size()));
    for (std::size_t i = 0; i < r.patterns.size(); ++i) sums[i] += r.patterns[i].granted;
  }
  return granted;
}

// The patterns that granted no request under any rule, each once: a
// pattern of a file that several rules share may grant under one only.
std::vector<std::string> unused_patterns(const std::vector<pattern_usage::rule>& rules) {
  std::map<std::string, std::vector<std::size_t>> granted = granted_by_file(rules);
  std::vector<std::string> unused;
  for (const pattern_usage::rule& r : rules) {
    auto sums = granted.find(r.users_file);
    // A file already listed was erased from the map below, so a further rule that shares it is
    // passed over here.
    if (sums == granted.end()) continue;
    for (std::size_t i = 0; i < r.patterns.size(); ++i) {
      if (sums->second[i] != 0) continue;
      unused.push_back("  " + shown_utf8(r.users_file) + ":" + std::to_string(r.patterns[i].line) +
                       ": " + pattern_text(r.patterns[i]) + "\n");
    }
    // Erased only after the loop, which still reads the sums through this iterator.
    granted.erase(sums);
  }
  return unused;
}

std::string unused_text(const std::vector<std::string>& unused) {
  std::string out =
      "patterns that granted no request (candidates to remove): " + std::to_string(unused.size()) +
      "\n";
  for (const std::string& line : unused) out += line;
  return out;
}

void pattern_json(json_writer& json, const pattern_usage::pattern& p) {
  json.begin_object().key("pattern").string(head_text(p.head, p.size));
  json.key("line").number(p.line).key("granted").number(p.granted);
  json.key("first_date")
      .optional_string(p.dates.first ? iso_date_of(p.dates.first->text) : std::nullopt);
  json.key("last_date")
      .optional_string(p.dates.last ? iso_date_of(p.dates.last->text) : std::nullopt);
  json.end_object();
}

void rule_json(json_writer& json, const pattern_usage::rule& r) {
  json.begin_object().key("rule").number(r.number).key("key").string(r.key);
  json.key("users_file").string(r.users_file).key("readable").boolean(r.readable);
  json.key("patterns").begin_array();
  for (const pattern_usage::pattern& p : r.patterns) pattern_json(json, p);
  json.end_array().key("denied").number(r.denied).end_object();
}

void undecided_json(json_writer& json, const std::map<std::string, std::size_t>& undecided) {
  json.key("not_decided").begin_array();
  for (const auto& [ending, count] : undecided) {
    json.begin_object().key("ending").string(ending).key("requests").number(count).end_object();
  }
  json.end_array();
}

// A client denied often, with the pattern of its rule nearest to granting
// it (null when none is plain).
void denied_json(json_writer& json, const denied_client& d, const pattern_usage::rule& r) {
  json.begin_object().key("client").string(d.client).key("key").string(r.key);
  json.key("denied").number(d.count).key("at_most_too_high").number(d.error);
  std::optional<nearest_pattern> near = nearest_to(d.client, r.patterns);
  // The key is written once ahead of the branch, and each branch then supplies its one value.
  json.key("nearest");
  if (near) {
    const pattern_usage::pattern& p = r.patterns[near->index];
    json.begin_object().key("pattern").string(head_text(p.head, p.size));
    json.key("line").number(p.line).key("shared").string(near->shared).end_object();
  } else {
    json.null();
  }
  json.end_object();
}

}  // namespace

// Returns an empty text when no pattern is near, which most_denied_text() uses to leave out the
// separator and html() shows as an empty cell.
std::string pattern_usage::nearest_text(const std::string& client, std::size_t rule_index) const {
  std::optional<nearest_pattern> near = nearest_to(client, rules_[rule_index].patterns);
  if (!near) return "";
  const pattern& p = rules_[rule_index].patterns[near->index];
  return "nearest " + pattern_text(p) + " (" + shown_utf8(rules_[rule_index].users_file) + ":" +
         std::to_string(p.line) + "), sharing " + quoted_utf8(near->shared);
}

std::string pattern_usage::most_denied_text() const {
  std::vector<denied_client> denied = most_denied(denied_, true);
  std::string out;
  // Tells two empty results apart: with no denials at all nothing is printed, while denials
  // without a clear leader get this sentence.
  if (denied.empty() && !denied_.top(1).empty()) {
    return "denied most often: no client stands out; none is surely denied more often than "
           "another\n";
  }
  if (!denied.empty()) {
    out += "denied most often, with the pattern nearest to granting them";
    if (!denied_.exact()) out += " (approximate counts)";
    out += ":\n";
  }
  for (const denied_client& d : denied) {
    std::string near = nearest_text(d.client, d.rule);
    out += "  " + quoted_utf8(d.client) + ", key " + quoted_utf8(rules_[d.rule].key) + ": " +
           std::to_string(d.count) + (near.empty() ? "" : "; " + near) + "\n";
  }
  return out;
}

std::string pattern_usage::text() const {
  std::string out = "patterns, as the files under " + quoted_utf8(start_up_) + " grant now:\n";
  for (const rule& r : rules_) out += rule_text(r);
  return out + undecided_text(undecided_) + unused_text(unused_patterns(rules_)) +
         most_denied_text();
}

void pattern_usage::json(json_writer& json) const {
  json.key("patterns").begin_object();
  json.key("start_up_file").string(start_up_);
  json.key("rules").begin_array();
  for (const rule& r : rules_) rule_json(json, r);
  json.end_array();
  undecided_json(json, undecided_);
  json.key("most_denied_exact").boolean(denied_.exact());
  json.key("most_denied").begin_array();
  // Asks for the top clients, not just those that stand out as text() and html() do; each carries
  // its possible error, so a reader of the JSON can judge the ranking.
  for (const denied_client& d : most_denied(denied_, false)) denied_json(json, d, rules_[d.rule]);
  json.end_array().end_object();
}

namespace {

std::string td(const std::string& text) {
  return "<td>" + html_text(text) + "</td>";
}

// The rows of the patterns' table, at most page_rows, and a last row that
// counts the rest.
std::string pattern_rows(const std::vector<pattern_usage::rule>& rules) {
  std::map<std::string, std::vector<std::size_t>> granted = granted_by_file(rules);
  std::string html;
  std::size_t rows = 0, rest = 0, rest_granted = 0;
  for (const pattern_usage::rule& r : rules) {
    // Finds an existing entry each time, since granted_by_file() made one for every rule's users
    // file.
    const std::vector<std::size_t>& sums = granted[r.users_file];
    for (std::size_t i = 0; i < r.patterns.size(); ++i) {
      const pattern_usage::pattern& p = r.patterns[i];
      // Past the limit the loops keep running to count what is left out: 130 patterns give 100
      // rows and a last row for 30, with their grants summed.
      if (rows == page_rows) {
        ++rest;
        rest_granted += p.granted;
        continue;
      }
      ++rows;
      // The row is marked by the sum over the rules sharing the file, but its cell shows this
      // rule's own count. A row can thus show 0 unmarked, when the pattern grants under another
      // rule.
      html += std::string(sums[i] == 0 ? "<tr class=\"unused\">" : "<tr>") +
              td(std::to_string(r.number)) + td(r.key) + td(r.users_file) +
              td(std::to_string(p.line)) + td(head_text(p.head, p.size)) + "<td class=\"n\">" +
              std::to_string(p.granted) + "</td>" + td(p.dates.first ? p.dates.first->text : "") +
              td(p.dates.last ? p.dates.last->text : "") + "</tr>\n";
    }
  }
  if (rest > 0) {
    html += "<tr class=\"more\"><td colspan=\"8\">and " + counted(rest, "pattern") +
            " more, not shown (" + counted(rest_granted, "request") + " granted)</td></tr>\n";
  }
  return html;
}

}  // namespace

std::string pattern_usage::html() const {
  std::string html = "<h2>Patterns</h2>\n<p>As the files under " + html_text(start_up_) +
                     " grant now; a pattern that granted no request is a candidate to "
                     "remove.</p>\n<table id=\"patterns\">\n<tr><th>rule</th><th>key</th>"
                     "<th>users file</th><th>line</th><th>pattern</th><th>granted</th>"
                     "<th>first date</th><th>last date</th></tr>\n" +
                     pattern_rows(rules_) +
                     "</table>\n<table id=\"denied-nearest\">\n<tr><th>client</th><th>key</th>"
                     "<th>denied</th><th>nearest pattern</th></tr>\n";
  for (const denied_client& d : most_denied(denied_, true)) {
    html += "<tr>" + td(d.client) + td(rules_[d.rule].key) + "<td class=\"n\">" +
            std::to_string(d.count) + "</td>" + td(nearest_text(d.client, d.rule)) + "</tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace kavrel::check
