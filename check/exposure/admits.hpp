// kavrel-check admits: whom each pattern of a users file admits, and the
// file's patterns together, gathered once and shown as text, as JSON and
// on the log page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/common/json.hpp"
#include "check/exposure/ipv4_exposure.hpp"
#include "check/exposure/ipv6_exposure.hpp"
#include "check/exposure/ipv6_union.hpp"

namespace kavrel::check {

// Blocks listed for each pattern, and for a file's patterns together.
inline constexpr std::size_t pattern_blocks_listed = 8;
inline constexpr std::size_t file_blocks_listed = 16;

struct pattern_admits {
  std::string text;  // the pattern as shown to a person
  std::size_t line = 0;
  ipv4_exposure v4;
  ipv6_exposure v6;
  std::uint64_t v4_added = 0;  // IPv4 addresses no pattern before it admits
  wide_count v6_added;         // and IPv6 addresses
  std::string stranger_name;   // a name anyone can give their own addresses
  std::vector<std::string> names_inside;
};

struct users_admits {
  std::string file;
  bool readable = false;
  std::size_t patterns = 0;
  ipv4_file_exposure v4;
  ipv6_file_exposure v6;
};

// Reads a users file as the matching does and calls `each` with each
// pattern's facts in order; then gives the file's.
users_admits admits_of_users_file(const std::string& path,
                                  const std::function<void(const pattern_admits&)>& each);

// A host name that holds the pattern, in a domain a stranger runs.
std::string stranger_name(std::string_view pattern);

// "768 addresses, 2^9.58 of 2^32 (0.0000179%)".
std::string ipv4_amount_text(std::uint64_t count);
std::string ipv6_amount_text(const wide_count& count);

std::string pattern_admits_text(const pattern_admits& p);
std::string users_admits_text(const users_admits& u);
void pattern_admits_json(json_writer& json, const pattern_admits& p);
void users_admits_json(json_writer& json, const users_admits& u);

// Who sets REMOTE_HOST, in words.
extern const std::string_view remote_host_text;

}  // namespace kavrel::check
