/*
 * Works out which IPv4 addresses host patterns admit, for one pattern or for a whole file. An
 * address is admitted when its text holds the pattern or the pattern holds its text; both kinds
 * become boxes of octet sets, and a union of the boxes gives the tally and the blocks. For a file
 * the boxes carry the place of their pattern, and the union is walked one first octet at a time.
 * The caller's pool names the sets and is shared by all the boxes.
 */
#include "check/exposure/ipv4_exposure.hpp"

#include <utility>

#include "check/exposure/ipv4_first_octet_boxes.hpp"

namespace kavrel::check {

namespace {

// Every box gets place 0, as there is only one pattern here to tell apart.
std::vector<ipv4_box> boxes_with(std::string_view pattern, const std::vector<ipv4_address>& held,
                                 octet_set_pool& pool) {
  std::vector<ipv4_box> boxes;
  add_holding_boxes(pattern, 0, pool, boxes);
  for (ipv4_address address : held) boxes.push_back(address_box(address, 0, pool));
  return boxes;
}

}  // namespace

ipv4_exposure expose_ipv4(std::string_view pattern, octet_set_pool& pool, std::size_t listed) {
  ipv4_exposure shown;
  shown.held = held_addresses(pattern);
  ipv4_union admitted(pool, boxes_with(pattern, shown.held, pool));
  shown.admitted = admitted.tally();
  shown.blocks = admitted.blocks(listed);
  // An address both holds the pattern and is held in it only when it is
  // the pattern itself.
  ipv4_address itself;
  shown.holding = shown.admitted.count - shown.held.size() + (parse_ipv4(pattern, itself) ? 1 : 0);
  return shown;
}

std::vector<ipv4_box> admitting_boxes(std::string_view pattern, octet_set_pool& pool) {
  return boxes_with(pattern, held_addresses(pattern), pool);
}

ipv4_file_exposure expose_ipv4_file(const std::vector<std::string_view>& patterns,
                                    octet_set_pool& pool, std::size_t listed) {
  ipv4_file_exposure shown;
  // Sized before the walk, with one count for each pattern, as the union is handed a pointer to
  // it.
  shown.added.assign(patterns.size(), 0);
  ipv4_file_union walked(patterns, pool, ipv4_pattern_boxes(), &shown.added);
  shown.admitted = walked.all().tally();
  shown.blocks = walked.all().blocks(listed);
  return shown;
}

std::string block_text(const ipv4_block& block) {
  return ipv4_text(block.base) + '/' + std::to_string(block.prefix);
}

}  // namespace kavrel::check
