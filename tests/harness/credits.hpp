// log --patterns held against the request program's log: the pattern
// that decides each logged request, found by asking the program of each
// pattern alone, and what log --patterns must then say.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness/site.hpp"

namespace kavrel_test {

// Whether the request program grants `client` with `pattern` alone in
// the users file, asked once for each pair: with it, the pattern that
// decides a request is the first in the file that grants it alone.
class lone_patterns {
 public:
  lone_patterns();
  bool grants(const std::string& pattern, const std::string& client);

 private:
  site probe_;
  std::map<std::pair<std::string, std::string>, bool> known_;
};

struct placed_pattern {
  std::size_t line;
  std::string text;
};

// The patterns of a users file in its order: words between blanks, by line.
std::vector<placed_pattern> patterns_of(const std::string& users);

// log --patterns' text with the dates of its patterns' lines cut off.
std::string without_dates(const std::string& text);

// The "granted" and "denied" figures of the rules in log --patterns' JSON.
std::vector<std::size_t> json_figures(const std::string& json, const std::string& name);

// What log --patterns must say of the program's log: its lines without
// the dates, up to the clients denied most, and its figures.
struct credits {
  std::string text;
  std::vector<std::size_t> granted;  // of each pattern of each rule, in order
  std::vector<std::size_t> denied;   // of each rule
  std::map<std::string, std::vector<std::size_t>> by_file;  // granted, over its rules
  std::vector<std::string> files;                           // the users files in rule order
};

// The credits of the rule of `key`, rule `number`: each granted request of
// the site's log goes to the first pattern of its users file that grants
// the client alone.
void credit_rule(const site& s, const std::string& key, std::size_t number, lone_patterns& lone,
                 credits& c);

// The candidates to remove: the patterns that granted nothing under any
// rule of their file, each once.
std::string dead_patterns(const credits& c);

}  // namespace kavrel_test
