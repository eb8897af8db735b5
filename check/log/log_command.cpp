// kavrel-check log [FILE...]: the logs read into their summary, shown in
// words or as JSON, and written as a page with --html.
#include "check/log/log_command.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "access/accepted_homes.hpp"
#include "access/access_log.hpp"
#include "base/sys.hpp"
#include "check/common/texts.hpp"
#include "check/log/admits_section.hpp"
#include "check/log/entry.hpp"
#include "check/log/input.hpp"
#include "check/log/page.hpp"
#include "check/log/patterns.hpp"
#include "check/log/summary.hpp"

namespace kavrel::check {

namespace {

// Reads a list of access logs once into a log_summary and renders that summary as words, as one
// JSON object or as an HTML page. run_log_command picks the paths, sets up the optional pattern
// counts, has summarize_logs feed each request to both, and only then calls the renderers, which
// take the summary as const. One report travels through these steps and collects their errors. It
// also gives the command's result, so the JSON, which lists the diagnostics, has to be built after
// the steps that can add to them.
std::string bad_lines_text(std::size_t bad_lines) {
  return bad_lines > 0 ? ", " + counted(bad_lines, "line") + " not in the log's format" : "";
}

// Only `first` is tested: the code relies on `last` being set whenever `first` is.
std::string span_text(const date_span& d) {
  return d.first ? d.first->text + " to " + d.last->text : "no dates";
}

std::string most_denied_text(const log_summary& s) {
  std::vector<heavy_hitters::counted_text> clients =
      s.denied_clients.standing_out(most_denied_shown);
  // An empty list has two meanings, told apart by the total: without a denial the section is left
  // out, with denials it says that the counts cannot rank one client above another.
  if (clients.empty()) {
    return s.total.denied == 0 ? ""
                               : "most often denied: no client stands out among the " +
                                     std::to_string(s.denied_clients.room()) +
                                     " counted at a time; none is surely denied more often than "
                                     "another\n";
  }
  std::string out = "most often denied";
  if (!s.denied_clients.exact()) {
    out += " (approximate: " + std::to_string(s.denied_clients.room()) +
           " clients counted at a time; a count is at most the amount shown too high)";
  }
  out += ":\n";
  for (const auto& c : clients) {
    out += "  " + quoted_utf8(c.text) + ": " + std::to_string(c.count);
    if (c.error > 0) out += " (at most " + std::to_string(c.error) + " too high)";
    out += "\n";
  }
  return out;
}

// The one error bounds each of the three counts by itself: with an error of 2, "10 requests, 7
// granted, 3 denied" means that each figure may be up to 2 too high.
std::string key_line(const key_tally& k) {
  std::string out = "  " + quoted_utf8(k.key) + ": " + counted(k.requests, "request") + ", " +
                    std::to_string(k.granted) + " granted, " + std::to_string(k.denied) + " denied";
  if (k.error > 0) out += " (each at most " + std::to_string(k.error) + " too high)";
  return out + "\n";
}

// An exact listing is printed as complete, without a closing line, and without its heading when it
// has no keys. An approximate one ends with lower bounds for what it leaves out, or shrinks to a
// sentence when no key stands out.
std::string keys_text(const key_listing& listing) {
  if (listing.exact) {
    std::string out = listing.keys.empty() ? "" : "by key:\n";
    for (const key_tally& k : listing.keys) out += key_line(k);
    return out;
  }
  const std::string room = std::to_string(keys_room);
  if (listing.keys.empty()) {
    return "by key: no key stands out among the " + room +
           " counted at a time; none surely has more requests than another\n";
  }
  std::string out = "by key (approximate: " + room +
                    " keys counted at a time; a count is at most the amount shown too high):\n";
  for (const key_tally& k : listing.keys) out += key_line(k);
  return out + "  and at least " + counted(listing.other_keys, "key") +
         " more, not shown (at least " + counted(listing.other_requests, "request") + ")\n";
}

std::string summary_text(const log_summary& s) {
  std::string out = s.title() + ": " + counts_line(s.total) + bad_lines_text(s.bad_lines) + "\n";
  if (s.files.size() > 1) {
    out += "by log:\n";
    for (const log_file_summary& f : s.files) {
      // A log that could not be opened gets no row, yet it counts towards the size tested above:
      // two logs with one of them unreadable give a breakdown of one row.
      if (!f.facts.readable) continue;
      out += "  " + shown_utf8(f.facts.name) + (f.facts.compressed ? " (gzip)" : "") + ": " +
             counts_line(f.counts) + bad_lines_text(f.facts.bad_lines) + ", " + span_text(f.dates) +
             "\n";
    }
  }
  if (s.dates.first) out += "dates: " + span_text(s.dates) + "\n";
  if (s.undated > 0) out += counted(s.undated, "request") + " without a date\n";
  return out + keys_text(list_keys(s)) + most_denied_text(s);
}

// Empty both when there is no date and when iso_date_of gives nothing for its text, so the JSON
// does not tell the two apart.
std::optional<std::string> iso_of(const std::optional<dated>& d) {
  return d ? iso_date_of(d->text) : std::nullopt;
}

void file_json(json_writer& json, const log_file_summary& f) {
  json.begin_object().key("file").string(f.facts.name);
  json.key("readable").boolean(f.facts.readable);
  json.key("compressed").boolean(f.facts.compressed);
  json.key("requests").number(f.counts.total());
  json.key("granted").number(f.counts.granted);
  json.key("denied").number(f.counts.denied);
  json.key("first_date").optional_string(iso_of(f.dates.first));
  json.key("last_date").optional_string(iso_of(f.dates.last));
  json.key("lines_not_in_format").number(f.facts.bad_lines);
  json.end_object();
}

// The two lower bounds are written for an exact listing too, which gives the object the same
// members in both cases.
void keys_json(json_writer& json, const key_listing& listing) {
  json.key("keys_exact").boolean(listing.exact);
  json.key("keys").begin_array();
  for (const key_tally& k : listing.keys) {
    json.begin_object().key("key").string(k.key);
    json.key("requests").number(k.requests);
    json.key("granted").number(k.granted);
    json.key("denied").number(k.denied);
    json.key("at_most_too_high").number(k.error).end_object();
  }
  json.end_array();
  json.key("other_keys_at_least").number(listing.other_keys);
  json.key("other_requests_at_least").number(listing.other_requests);
}

// Takes top() where the text takes standing_out(), so the two can list different clients. A
// consumer has to weigh each count against its at_most_too_high.
void most_denied_json(json_writer& json, const heavy_hitters& denied_clients) {
  json.key("most_denied_exact").boolean(denied_clients.exact());
  json.key("most_denied").begin_array();
  for (const auto& c : denied_clients.top(most_denied_shown)) {
    json.begin_object().key("client").string(c.text);
    json.key("denied").number(c.count);
    json.key("at_most_too_high").number(c.error).end_object();
  }
  json.end_array();
}

void summary_json(json_writer& json, const log_summary& s) {
  // The shape follows the number of logs given, not of those opened: one log puts `file` and
  // `readable` at the top level, any other number gives a `files` array with the details of each.
  // Programs that read the JSON meet both shapes.
  if (s.files.size() == 1) {
    json.key("file").string(s.files[0].facts.name);
    json.key("readable").boolean(s.files[0].facts.readable);
  } else {
    json.key("files").begin_array();
    for (const log_file_summary& f : s.files) file_json(json, f);
    json.end_array();
  }
  json.key("requests").number(s.total.total());
  json.key("granted").number(s.total.granted);
  json.key("denied").number(s.total.denied);
  json.key("first_date").optional_string(iso_of(s.dates.first));
  json.key("last_date").optional_string(iso_of(s.dates.last));
  json.key("undated").number(s.undated);
  keys_json(json, list_keys(s));
  most_denied_json(json, s.denied_clients);
  json.key("lines_not_in_format").number(s.bad_lines);
}

// Writes the page; an error when the file cannot be written.
void write_page(const std::string& path, const std::string& page, report& r) {
  // O_TRUNC empties an existing page at once, so a write that fails midway leaves it cut short,
  // not as it was.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !write_all(fd, page.data(), page.size())) {
    r.error(path, 0, "cannot write the page (" + std::string(std::strerror(errno)) + ")");
  }
  // Closed after the error is reported, since closing could change the errno that the message is
  // made from.
  if (fd >= 0) close_fd(fd);
}

// The logs named, or the access log of the home; an error when that home
// is not accepted, so that its requests are logged elsewhere.
std::vector<std::string> logs_to_read(const options& o, report& r) {
  if (!o.operands.empty()) return o.operands;
  // The error does not stop the command: the path from log_of_home is still returned and read.
  if (o.home && !is_accepted_home(*o.home, o.homes_file.c_str())) {
    r.error(o.homes_file, 0,
            "home " + quoted(*o.home) +
                " is not an accepted home: requests that name it are logged in " +
                std::string(access_log_location));
  }
  return {log_of_home(o)};
}

// Reads every log into the summary, and into the patterns' counts when
// they are asked for.
void summarize_logs(const std::vector<std::string>& paths, report& r, log_summary& s,
                    std::optional<pattern_usage>& patterns) {
  // Sized before the reading because each request carries the index of its log in `paths`, and the
  // facts are stored under the same index below.
  s.files.resize(paths.size());
  std::vector<log_file_facts> facts;
  // A request and the text of its date last only for the call, so whatever is kept of them has to
  // be copied.
  read_logs(
      paths, r,
      [&](const logged_request& q) {
        count_request(s, q);
        if (patterns) patterns->add(q);
      },
      &facts);
  // The facts are final only at the end of the logs, so they are copied and their bad lines added
  // up here, not in the callback.
  for (std::size_t i = 0; i < facts.size(); ++i) {
    s.files[i].facts = facts[i];
    s.bad_lines += facts[i].bad_lines;
  }
}

std::string log_json(const log_summary& s, const std::optional<pattern_usage>& patterns,
                     const report& r) {
  json_writer json;
  json.begin_object().key("command").string("log");
  summary_json(json, s);
  if (patterns) patterns->json(json);
  write_diagnostics_json(json, r);
  json.end_object();
  return json.finish();
}

}  // namespace

int run_log_command(const options& o, out_stream& out, out_stream& err) {
  // With JSON the report gets no stream; its diagnostics go into the object instead.
  report r(o.allowed, o.json ? nullptr : &err);
  std::vector<std::string> paths = logs_to_read(o, r);
  std::optional<pattern_usage> patterns;
  if (o.patterns) patterns.emplace(o, r);
  log_summary s;
  summarize_logs(paths, r, s, patterns);
  // The page is written before the JSON is built, so a failure to write it is among the
  // diagnostics. Without a readable log the path is not opened, which leaves an existing page
  // untouched.
  if (o.html && s.readable())
    write_page(*o.html, log_page(s, patterns ? patterns->html() + admits_section(o) : ""), r);
  // The JSON is put out even when no log could be read; the words are not.
  if (o.json) {
    out.put(log_json(s, patterns, r));
  } else if (s.readable()) {
    out.put(summary_text(s) + (patterns ? patterns->text() : ""));
  }
  return r.status();
}

}  // namespace kavrel::check
