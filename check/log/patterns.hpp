// kavrel-check log --patterns: which pattern of each users file grants the
// logged requests under the files as they are now, which grant none, and
// the clients denied most with the pattern nearest to granting them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/answer/rule_index.hpp"
#include "check/common/json.hpp"
#include "check/common/options.hpp"
#include "check/common/report.hpp"
#include "check/index/heavy_hitters.hpp"
#include "check/index/pattern_index.hpp"
#include "check/log/flat_cache.hpp"
#include "check/log/input.hpp"
#include "check/log/summary.hpp"

namespace kavrel::check {

class pattern_usage {
 public:
  // Reads the start-up file of the home of `o` (or of the default
  // location) and the users file of each rule.
  pattern_usage(const options& o, report& r);

  // Decides the request again as the request program would now: the rule
  // of its key through the start-up file's index, then the client through
  // the index of the rule's users file.
  void add(const logged_request& q);

  std::string text() const;
  void json(json_writer& json) const;
  std::string html() const;

  struct pattern {
    std::string head;  // the first bytes, as token_list keeps them
    std::size_t size = 0;
    std::size_t line = 0;
    std::size_t granted = 0;
    date_span dates;
  };
  struct rule {
    std::size_t number = 0;
    std::string key;
    std::string users_file;
    bool readable = false;
    std::vector<pattern> patterns;
    std::size_t denied = 0;
    std::shared_ptr<const pattern_index> index;  // decides a client in its length
  };
  // How a request was decided: the rule, and the pattern that grants
  // (none when denied); or the error page it ends at.
  struct outcome {
    std::size_t rule = 0;                // index into rules_ + 1; 0 when no rule decides
    std::optional<std::size_t> pattern;  // its place among the rule's patterns
    std::string ending;                  // the heading of the error page, or "no reply"
  };

 private:
  void add_rule(std::size_t number, std::string key, std::string users_file,
                std::shared_ptr<const pattern_index> index);
  outcome look_up(const std::string& key);
  outcome decide(const log_entry& entry);
  std::string nearest_text(const std::string& client, std::size_t rule_index) const;
  std::string most_denied_text() const;  // the clients denied most, with the nearest patterns

  const options& o_;
  std::string start_up_;
  bool start_up_readable_ = false;
  std::vector<rule> rules_;
  std::unordered_map<std::size_t, std::size_t> rule_of_number_;  // -> index into rules_
  std::map<std::string, std::size_t> undecided_;                 // ending -> requests
  // The lookups of keys that select a rule, at most kept_lookups; a log
  // with more such keys looks some up again, in bounded memory.
  static constexpr std::size_t kept_lookups = 1 << 19;
  flat_cache<outcome> looked_up_{kept_lookups};
  start_up_indexes start_ups_;
  heavy_hitters denied_{denied_clients_room};  // rule index '\0' client
};

// The pattern among `patterns` nearest to granting `client`, where one is
// plain: for an address, the one that shares with it the longest run of
// whole leading groups; for a host name, the longest run of two or more
// whole trailing labels. Also the run they share.
struct nearest_pattern {
  std::size_t index;
  std::string shared;
};
std::optional<nearest_pattern> nearest_to(const std::string& client,
                                          const std::vector<pattern_usage::pattern>& patterns);

}  // namespace kavrel::check
