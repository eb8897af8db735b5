// The changes that kavrel-check replay lists, read back from its text.
#pragma once

#include <string>
#include <vector>

namespace kavrel_test {

struct listed_change {
  std::string to, key, client;
};

// The changes of replay's text: "FROM -> TO:" headings, then
// "  key 'K', client 'C': ..." lines (plain keys and clients only).
inline std::vector<listed_change> changes_of(const std::string& out) {
  std::vector<listed_change> changes;
  std::string to;
  std::size_t at = out.find('\n') + 1;
  while (at < out.size()) {
    std::string line = out.substr(at, out.find('\n', at) - at);
    at += line.size() + 1;
    if (!line.starts_with("  ")) {
      to = line.substr(line.find(" -> ") + 4);
      to.pop_back();  // the colon
      continue;
    }
    std::size_t key = line.find('\'') + 1;
    std::size_t key_end = line.find('\'', key);
    std::size_t client = line.find('\'', key_end + 1) + 1;
    std::size_t client_end = line.find('\'', client);
    changes.push_back(
        {to, line.substr(key, key_end - key), line.substr(client, client_end - client)});
  }
  return changes;
}

}  // namespace kavrel_test
