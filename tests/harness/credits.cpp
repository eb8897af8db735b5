/*
 * Works out, without the log report's help, which pattern of a users file decided each logged
 * request, and builds the text and figures the report must show. A probe site is asked about one
 * pattern and client at a time; `credit_rule` uses those answers on a rule's log lines and adds to
 * a shared `credits`. `dead_patterns` reads the totals, so it belongs after the last rule is
 * credited.
 */
#include "harness/credits.hpp"

#include <gtest/gtest.h>

#include "harness/told.hpp"

namespace kavrel_test {

lone_patterns::lone_patterns()
    : probe_({{start_up, "p @/users @/ok @/no\n"},
              {"ok", "<p>OK</p>\n"},
              {"no", "<p>NOT OK</p>\n"},
              {"dormast/log/.keep", ""}}) {
  accept_home(probe_.dir());
}

// A new pair rewrites the probe's users file to the single pattern and takes the verdict from the
// log line; a known pair costs no run.
bool lone_patterns::grants(const std::string& pattern, const std::string& client) {
  auto [at, fresh] = known_.try_emplace({pattern, client}, false);
  if (fresh) {
    probe_.write("users", pattern + "\n");
    at->second = ask(probe_, "p", client).log_line.ends_with("Granted\"");
  }
  return at->second;
}

std::vector<placed_pattern> patterns_of(const std::string& users) {
  std::vector<placed_pattern> patterns;
  std::size_t line = 1;
  std::string word;
  for (char c : users + "\n") {
    if (c != ' ' && c != '\t' && c != '\n') {
      word += c;
      continue;
    }
    if (!word.empty()) patterns.push_back({line, word});
    word.clear();
    if (c == '\n') ++line;
  }
  return patterns;
}

std::string without_dates(const std::string& text) {
  std::string out;
  for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
       from = end + 1) {
    std::string line = text.substr(from, end - from);
    std::size_t count = line.find(" request");
    if (line.starts_with("  line ") && count != std::string::npos) {
      line = line.substr(0, line.find(", ", count));
    }
    out += line + "\n";
  }
  return out;
}

std::vector<std::size_t> json_figures(const std::string& json, const std::string& name) {
  std::size_t from = json.find("\"rules\": [");
  std::size_t to = json.find("\"not_decided\"");
  std::vector<std::size_t> figures;
  std::string lead = "\"" + name + "\": ";
  // Stops at "not_decided", so figures after the rules are left out; npos is never below `to`,
  // which ends the loop.
  for (std::size_t at = json.find(lead, from); at < to; at = json.find(lead, at + 1)) {
    figures.push_back(std::stoul(json.substr(at + lead.size())));
  }
  return figures;
}

namespace {

std::string counted_requests(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " request" : " requests");
}

}  // namespace

void credit_rule(const site& s, const std::string& key, std::size_t number, lone_patterns& lone,
                 credits& c) {
  std::string users = files_of_rule(s, key)[0];
  std::vector<placed_pattern> patterns = patterns_of(read_file(users));
  std::vector<std::size_t> granted(patterns.size(), 0);
  std::size_t denied = 0;
  for (const std::string& line : s.log_lines()) {
    if (!line.starts_with("\"" + key + "\", \"")) continue;
    // Skips the opening quote, the key and the four characters between key and client: for key p
    // the client starts at 6.
    std::size_t from = key.size() + 5;
    std::string client = line.substr(from, line.find('"', from) - from);
    std::size_t p = 0;
    while (p < patterns.size() && !lone.grants(patterns[p].text, client)) ++p;
    bool logged_granted = line.ends_with("Granted\"");
    // A mismatch returns from the function here, before `c` has been changed.
    ASSERT_EQ(p < patterns.size(), logged_granted) << line;
    ++(logged_granted ? granted[p] : denied);
  }
  c.text += "rule " + std::to_string(number) + ", key '" + key + "', users file '" + users + "':\n";
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    c.text += "  line " + std::to_string(patterns[p].line) + " '" + patterns[p].text +
              "': " + (granted[p] == 0 ? "none" : counted_requests(granted[p])) + "\n";
  }
  c.text += "  denied: " + counted_requests(denied) + "\n";
  c.granted.insert(c.granted.end(), granted.begin(), granted.end());
  c.denied.push_back(denied);
  // Rules that share a users file add to the same sums by pattern position, so the file must stay
  // the same between calls.
  std::vector<std::size_t>& sums = c.by_file[users];
  if (sums.empty()) c.files.push_back(users);
  sums.resize(patterns.size());
  for (std::size_t p = 0; p < patterns.size(); ++p) sums[p] += granted[p];
}

std::string dead_patterns(const credits& c) {
  std::string dead;
  std::size_t count = 0;
  for (const std::string& users : c.files) {
    std::vector<placed_pattern> patterns = patterns_of(read_file(users));
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      // A pattern written twice in a file is listed for its second place, since the first takes
      // every request both would grant.
      if (c.by_file.at(users)[p] != 0) continue;
      ++count;
      dead +=
          "  " + users + ":" + std::to_string(patterns[p].line) + ": '" + patterns[p].text + "'\n";
    }
  }
  return "patterns that granted no request (candidates to remove): " + std::to_string(count) +
         "\n" + dead;
}

}  // namespace kavrel_test
