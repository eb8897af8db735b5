// kavrel-check: tokens held by their first bytes, in one arena.
#include "check/common/token_list.hpp"

namespace kavrel::check {

void token_list::add(std::string_view head, std::size_t size, std::size_t line) {
  tokens_.push_back({static_cast<std::uint32_t>(arena_.size()),
                     static_cast<std::uint32_t>(head.size()), size,
                     static_cast<std::uint32_t>(line)});
  arena_.append(head);
}

}  // namespace kavrel::check
