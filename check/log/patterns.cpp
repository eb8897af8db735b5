// kavrel-check log --patterns: the logged requests decided again, counted
// by the pattern that grants them.
#include "check/log/patterns.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "access/rule_lookup.hpp"
#include "check/answer/request.hpp"
#include "check/common/files.hpp"
#include "check/common/rule_fields.hpp"
#include "check/common/texts.hpp"
#include "check/lint/start_up.hpp"
#include "check/log/entry.hpp"
#include "check/log/page.hpp"

namespace kavrel::check {

namespace {

// Decisions kept at most; a log with more distinct key and client pairs
// decides some again, in bounded memory.
constexpr std::size_t most_cached = 1 << 16;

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
  std::size_t same = 0;
  while (same < client.size() && same < pattern.size() && client[same] == pattern[same]) ++same;
  std::size_t cut = client.substr(0, same).find_last_of(".:");
  return cut == std::string_view::npos ? std::string_view{} : client.substr(0, cut + 1);
}

// The whole trailing labels the client and the pattern share, from a dot.
std::string_view shared_labels(std::string_view client, std::string_view pattern) {
  std::size_t same = 0;
  while (same < client.size() && same < pattern.size() &&
         client[client.size() - 1 - same] == pattern[pattern.size() - 1 - same]) {
    ++same;
  }
  std::size_t from = client.find('.', client.size() - same);
  return from == std::string_view::npos ? std::string_view{} : client.substr(from);
}

}  // namespace

std::optional<nearest_pattern> nearest_to(const std::string& client,
                                          const std::vector<pattern_usage::pattern>& patterns) {
  bool address = is_address_like(client);
  std::optional<nearest_pattern> best;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::string_view shared =
        address ? shared_groups(client, patterns[i].head) : shared_labels(client, patterns[i].head);
    if (separators_in(shared, address ? ".:" : ".") < 2) continue;
    if (!best || shared.size() > best->shared.size()) best = {i, std::string(shared)};
  }
  return best;
}

pattern_usage::pattern_usage(const options& o, report& r) : o_(o) {
  std::string prefix = o.home.value_or("");
  path_text start_up, log;
  build_locations(prefix, start_up, log);
  start_up_ = buffer_text(start_up);
  start_up_file file =
      read_start_up_file(start_up, prefix.size() + start_up_file_location.size(), r);
  start_up_readable_ = file.readable;
  for (const rule_entry& entry : file.rules) {
    if (!entry.used()) continue;
    rule& added = rules_.emplace_back();
    added.number = entry.number;
    added.key = file.field_text(entry, rule_field::key);
    added.users_file = file.field_text(entry, rule_field::users_file);
    file_fault fault =
        read_tokens(added.users_file.c_str(), identity_room,
                    [&](std::string_view head, std::size_t size, std::size_t line) {
                      added.patterns.push_back({std::string(head), size, line, 0, {}});
                    });
    added.readable = fault.opened && fault.error == 0 && !fault.too_long;
    added.index = std::make_unique<const pattern_index>(added.users_file.c_str());
    rule_of_key_.try_emplace(added.key, rules_.size() - 1);
  }
}

const std::optional<std::string>& pattern_usage::ending_of(rule& r) {
  if (!r.ending_known) {
    // The lookup and the opening of the rule's files: the same for every
    // client.
    explanation e = look_up_request(r.key, o_.home, o_.homes_file, true);
    if (!e.special.empty()) {
      r.ending = "no reply";
    } else if (e.page) {
      r.ending = page_name(*e.page);
    }
    r.ending_known = true;
  }
  return r.ending;
}

std::optional<std::string> pattern_usage::ending_for(rule& r, const std::string& client) {
  if (const std::optional<std::string>& ending = ending_of(r)) return ending;
  identity_text identity;
  identity.assign(client);
  // A users file read without end or waited on, by a client that can match.
  if (is_refusal(r.index->fault()) && identity_can_match(identity)) return "no reply";
  return std::nullopt;
}

pattern_usage::outcome pattern_usage::decide(const log_entry& entry) {
  outcome decided;
  auto found = rule_of_key_.find(entry.key);
  if (found == rule_of_key_.end()) {
    decided.ending = page_name(error_page::missing_key);
    return decided;
  }
  rule& r = rules_[found->second];
  if (std::optional<std::string> ending = ending_for(r, entry.client)) {
    decided.ending = *ending;
    return decided;
  }
  decided.rule = found->second + 1;
  users_match match = r.index->decide(entry.client);
  if (match.decision != access_decision::granted || !match.pattern) return decided;
  std::string_view head = match.pattern->head.view();
  for (std::size_t i = 0; i < r.patterns.size(); ++i) {
    const pattern& p = r.patterns[i];
    if (p.line == match.pattern->line && std::string_view(p.head).substr(0, head.size()) == head) {
      decided.pattern = i;
      break;
    }
  }
  return decided;
}

void pattern_usage::add(const logged_request& q) {
  std::string pair = q.entry.key + '\0' + q.entry.client;
  auto cached = cache_.find(pair);
  if (cached == cache_.end()) {
    if (cache_.size() >= most_cached) cache_.clear();
    cached = cache_.emplace(std::move(pair), decide(q.entry)).first;
  }
  const outcome& o = cached->second;
  if (o.rule == 0) {
    ++undecided_[o.ending];
    return;
  }
  rule& r = rules_[o.rule - 1];
  if (!o.pattern) {
    ++r.denied;
    denied_.add(std::to_string(o.rule - 1) + '\0' + q.entry.client);
    return;
  }
  pattern& p = r.patterns[*o.pattern];
  ++p.granted;
  if (q.when) p.dates.add(*q.when, q.entry.date);
}

namespace {

std::string pattern_text(const pattern_usage::pattern& p) {
  return quoted_utf8(head_text(p.head, p.size));
}

struct denied_client {
  std::size_t rule;
  std::string client;
  std::size_t count, error;
};

std::vector<denied_client> most_denied(const heavy_hitters& denied) {
  std::vector<denied_client> out;
  for (const auto& c : denied.top(most_denied_shown)) {
    std::size_t seam = c.text.find('\0');
    out.push_back({std::stoul(c.text.substr(0, seam)), c.text.substr(seam + 1), c.count, c.error});
  }
  return out;
}

std::string span_of(const date_span& d) {
  return d.first ? ", " + d.first->text + " to " + d.last->text : "";
}

// A rule's patterns with what each granted; the lines of those that
// granted none are added to `unused`.
std::string rule_text(const pattern_usage::rule& r, std::vector<std::string>& unused) {
  std::string out = "rule " + std::to_string(r.number) + ", key " + quoted_utf8(r.key) +
                    ", users file " + quoted_utf8(r.users_file) +
                    (r.readable ? "" : " (cannot be read)") + ":\n";
  for (const pattern_usage::pattern& p : r.patterns) {
    out += "  line " + std::to_string(p.line) + " " + pattern_text(p) + ": " +
           (p.granted == 0 ? "none" : counted(p.granted, "request")) + span_of(p.dates) + "\n";
    if (p.granted == 0) {
      unused.push_back("  " + shown_utf8(r.users_file) + ":" + std::to_string(p.line) + ": " +
                       pattern_text(p) + "\n");
    }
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

std::string pattern_usage::nearest_text(const std::string& client, std::size_t rule_index) const {
  std::optional<nearest_pattern> near = nearest_to(client, rules_[rule_index].patterns);
  if (!near) return "";
  const pattern& p = rules_[rule_index].patterns[near->index];
  return "nearest " + pattern_text(p) + " (" + shown_utf8(rules_[rule_index].users_file) + ":" +
         std::to_string(p.line) + "), sharing " + quoted_utf8(near->shared);
}

std::string pattern_usage::most_denied_text() const {
  std::vector<denied_client> denied = most_denied(denied_);
  std::string out;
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
  std::vector<std::string> unused;
  for (const rule& r : rules_) out += rule_text(r, unused);
  return out + undecided_text(undecided_) + unused_text(unused) + most_denied_text();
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
  for (const denied_client& d : most_denied(denied_)) denied_json(json, d, rules_[d.rule]);
  json.end_array().end_object();
}

std::string pattern_usage::html() const {
  std::string html = "<h2>Patterns</h2>\n<p>As the files under " + html_text(start_up_) +
                     " grant now; a pattern that granted no request is a candidate to "
                     "remove.</p>\n<table id=\"patterns\">\n<tr><th>rule</th><th>key</th>"
                     "<th>users file</th><th>line</th><th>pattern</th><th>granted</th>"
                     "<th>first date</th><th>last date</th></tr>\n";
  auto td = [](const std::string& text) { return "<td>" + html_text(text) + "</td>"; };
  for (const rule& r : rules_) {
    for (const pattern& p : r.patterns) {
      html += std::string(p.granted == 0 ? "<tr class=\"unused\">" : "<tr>") +
              td(std::to_string(r.number)) + td(r.key) + td(r.users_file) +
              td(std::to_string(p.line)) + td(head_text(p.head, p.size)) + "<td class=\"n\">" +
              std::to_string(p.granted) + "</td>" + td(p.dates.first ? p.dates.first->text : "") +
              td(p.dates.last ? p.dates.last->text : "") + "</tr>\n";
    }
  }
  html +=
      "</table>\n<table id=\"denied-nearest\">\n<tr><th>client</th><th>key</th>"
      "<th>denied</th><th>nearest pattern</th></tr>\n";
  for (const denied_client& d : most_denied(denied_)) {
    html += "<tr>" + td(d.client) + td(rules_[d.rule].key) + "<td class=\"n\">" +
            std::to_string(d.count) + "</td>" + td(nearest_text(d.client, d.rule)) + "</tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace kavrel::check
