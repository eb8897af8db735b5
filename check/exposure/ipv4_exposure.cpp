#include "check/exposure/ipv4_exposure.hpp"

#include <algorithm>
#include <utility>

namespace kavrel::check {

ipv4_exposure expose_ipv4(std::string_view pattern, octet_set_pool& pool, std::size_t listed) {
  ipv4_exposure shown;
  shown.held = held_addresses(pattern);
  ipv4_union admitted(pool, admitting_boxes(pattern, pool));
  shown.admitted = admitted.tally();
  shown.blocks = admitted.blocks(listed);
  // An address both holds the pattern and is held in it only when it is
  // the pattern itself.
  ipv4_address itself;
  shown.holding = shown.admitted.count - shown.held.size() + (parse_ipv4(pattern, itself) ? 1 : 0);
  return shown;
}

std::vector<ipv4_box> admitting_boxes(std::string_view pattern, octet_set_pool& pool) {
  std::vector<ipv4_box> boxes;
  add_holding_boxes(pattern, 0, pool, boxes);
  for (ipv4_address address : held_addresses(pattern))
    boxes.push_back(address_box(address, 0, pool));
  return boxes;
}

namespace {

// The boxes of the addresses held in the patterns, each address once with
// the first pattern that holds it, and then the boxes that hold patterns
// (`holding`), in a vector made once.
std::vector<ipv4_box> file_boxes(const std::vector<std::string_view>& patterns,
                                 const std::vector<ipv4_box>& holding, octet_set_pool& pool) {
  std::vector<std::pair<ipv4_address, std::uint32_t>> held;
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    for (ipv4_address address : held_addresses(patterns[place])) held.emplace_back(address, place);
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end(),
                         [](const auto& a, const auto& b) { return a.first == b.first; }),
             held.end());
  std::vector<ipv4_box> boxes;
  boxes.reserve(held.size() + holding.size());
  for (const auto& [address, place] : held) boxes.push_back(address_box(address, place, pool));
  boxes.insert(boxes.end(), holding.begin(), holding.end());
  return boxes;
}

}  // namespace

ipv4_file_exposure expose_ipv4_file(const std::vector<std::string_view>& patterns,
                                    octet_set_pool& pool, std::size_t listed) {
  std::vector<ipv4_box> holding;
  for (std::uint32_t place = 0; place < patterns.size(); ++place)
    add_holding_boxes(patterns[place], place, pool, holding);
  ipv4_union all(pool, file_boxes(patterns, holding, pool), true);
  holding = {};
  ipv4_file_exposure shown{all.tally(), all.blocks(listed), {}};
  shown.added.assign(patterns.size(), 0);
  for (const auto& [place, count] : all.firsts()) shown.added[place] = count;
  return shown;
}

std::string block_text(const ipv4_block& block) {
  return ipv4_text(block.base) + '/' + std::to_string(block.prefix);
}

}  // namespace kavrel::check
