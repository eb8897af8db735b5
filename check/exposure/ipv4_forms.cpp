/*
 * Turns host patterns into boxes over the four octets of an IPv4 address, and reads and writes
 * addresses as text. A pattern is cut at its dots: a part between two dots fixes a whole octet,
 * while the first and last parts fix only the end or the beginning of one. Each such condition is
 * a named set of octet values in an octet_set_pool, made once and then referred to by number. The
 * boxes hold those numbers for a run of octets, along with the place of the pattern. Addresses
 * written out inside a pattern are found apart, by parsing its substrings.
 */
#include "check/exposure/ipv4_forms.hpp"

#include <algorithm>

namespace kavrel::check {

namespace {

constexpr std::size_t longest_ipv4_text = 15;

struct octet_texts {
  std::array<std::array<char, 3>, 256> digits{};
  std::array<std::uint8_t, 256> sizes{};
  octet_texts() {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned n = v >= 100 ? 3 : v >= 10 ? 2 : 1;
      sizes[v] = static_cast<std::uint8_t>(n);
      // Fills the digits from the right: 205 gives '5', then '0', then '2'.
      for (unsigned i = 0, rest = v; i < n; ++i, rest /= 10)
        digits[v][n - 1 - i] = char('0' + rest % 10);
    }
  }
};

// octet_text() gives views into this table, so they stay valid without a copy.
const octet_texts texts;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of an octet's text, or -1 when it is none.
int octet_value(std::string_view text) {
  // A leading zero is refused, as in "01", while "0" alone is an octet. At most three digits are
  // read, so the value stays below 1000 and cannot overflow.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return -1;
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 255 ? value : -1;
}

// With the text "5", '=' takes 5 alone, '<' the 26 octets that end in 5, '>' the 11 that begin
// with it (5 and 50 to 59), and '~' those with a 5 anywhere. Any other kind, such as '*', takes
// every octet.
bool in_relation(char kind, std::string_view octet, std::string_view text) {
  switch (kind) {
    case '=':
      return octet == text;
    case '<':
      return octet.ends_with(text);
    case '>':
      return octet.starts_with(text);
    case '~':
      return octet.find(text) != std::string_view::npos;
    default:
      return true;
  }
}

// Empty parts are kept, so n dots always give n + 1 parts: ".1." gives "", "1" and "". The callers
// count the dots from this and read an empty end as no condition.
std::vector<std::string_view> split_at_dots(std::string_view pattern) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = pattern.find('.', start);
    parts.push_back(pattern.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool digits_and_dots(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return is_digit(c) || c == '.'; });
}

// Drops a box when one of its octets has no possible value, as for "300.1", since no octet ends in
// 300. The boxes that are kept thus hold at least one address.
void add_box(ipv4_box box, octet_set_pool& pool, std::vector<ipv4_box>& boxes) {
  for (unsigned j = 0; j <= unsigned(box.last - box.first); ++j)
    if (pool[box.sets[j]].members.empty()) return;
  boxes.push_back(box);
}

// The boxes of a pattern of digits alone: it lies inside one octet.
void add_digit_boxes(std::string_view digits, std::uint32_t place, octet_set_pool& pool,
                     std::vector<ipv4_box>& boxes) {
  if (digits.size() > 3) return;
  std::uint16_t set = pool.named('~', digits);
  for (std::uint8_t j = 0; j < 4; ++j) add_box({j, j, {set}, place}, pool, boxes);
}

}  // namespace

std::string_view octet_text(unsigned value) {
  return {texts.digits[value].data(), texts.sizes[value]};
}

std::string ipv4_text(ipv4_address address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text += '.';
    text += octet_text((address >> shift) & 255);
  }
  return text;
}

bool parse_ipv4(std::string_view text, ipv4_address& address) {
  ipv4_address value = 0;
  for (int octets = 0; octets < 4; ++octets) {
    // The fourth octet takes all the text that is left, so a further dot or any trailing character
    // makes octet_value() refuse it.
    std::size_t dot = octets < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return false;
    int octet = octet_value(text.substr(0, dot));
    if (octet < 0) return false;
    value = value << 8 | static_cast<ipv4_address>(octet);
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  // Written only once all four octets are read; on failure the caller's value is left as it was.
  address = value;
  return text.empty();
}

// Keeps two forms of the set in step: the bits for a quick has(), and the members in ascending
// order. A value already there is not added twice.
void octet_set::add(unsigned value) {
  if (has(value)) return;
  bits[value >> 6] |= std::uint64_t{1} << (value & 63);
  members.insert(std::upper_bound(members.begin(), members.end(), value),
                 static_cast<std::uint8_t>(value));
}

octet_set_pool::octet_set_pool() {
  named('*', "");
}

// The kind and the text together are the key, so asking for the same condition again gives the
// same number. A set that turns out empty is kept as well, and add_box() looks for that.
std::uint16_t octet_set_pool::named(char kind, std::string_view text) {
  std::string name = kind + std::string(text);
  auto known = ids_.find(name);
  if (known != ids_.end()) return known->second;
  octet_set set;
  for (unsigned v = 0; v < 256; ++v)
    if (in_relation(kind, octet_text(v), text)) set.add(v);
  sets_.push_back(std::move(set));
  // The callers here pass at most three digits, which bounds the number of different names well
  // within 16 bits.
  auto id = static_cast<std::uint16_t>(sets_.size() - 1);
  ids_.emplace(std::move(name), id);
  return id;
}

namespace {

// The sets of the octets a pattern of `parts` between dots fixes: the
// octet its first part ends, those its middle parts are, and the one its
// last part begins. False when no address text has the middle parts.
bool separated_sets(const std::vector<std::string_view>& parts, octet_set_pool& pool,
                    std::vector<std::uint16_t>& sets) {
  // An empty first part means that the pattern begins with a dot. The octet before that dot may be
  // anything, so no set is added for it.
  if (!parts.front().empty()) sets.push_back(pool.named('<', parts.front()));
  for (std::size_t m = 1; m + 1 < parts.size(); ++m) {
    if (octet_value(parts[m]) < 0) return false;
    sets.push_back(pool.named('=', parts[m]));
  }
  if (!parts.back().empty()) sets.push_back(pool.named('>', parts.back()));
  return true;
}

}  // namespace

void add_holding_boxes(std::string_view pattern, std::uint32_t place, octet_set_pool& pool,
                       std::vector<ipv4_box>& boxes) {
  if (pattern.empty() || pattern.size() > longest_ipv4_text || !digits_and_dots(pattern)) return;
  std::vector<std::string_view> parts = split_at_dots(pattern);
  std::size_t dots = parts.size() - 1;
  if (dots == 0) return add_digit_boxes(pattern, place, pool, boxes);
  // An address has three dots and no octet longer than three digits, so such a pattern fits in
  // none. This also keeps the sets to four, the size of a box.
  if (dots > 3 || parts.front().size() > 3 || parts.back().size() > 3) return;
  std::vector<std::uint16_t> sets;
  if (!separated_sets(parts, pool, sets)) return;
  // Only the pattern "." comes here, since ".." has an empty middle part and is refused above.
  // Every address has a dot, so one box with any first octet takes them all.
  if (sets.empty()) return add_box({0, 0, {pool.named('*', "")}, place}, pool, boxes);
  ipv4_box box{0, 0, {}, place};
  std::copy(sets.begin(), sets.end(), box.sets.begin());
  // The first dot lies behind octet j - 1; the box starts there when the
  // pattern has digits before that dot.
  for (std::size_t j = 1; j + dots <= 4; ++j) {
    box.first = static_cast<std::uint8_t>(parts.front().empty() ? j : j - 1);
    box.last = static_cast<std::uint8_t>(box.first + sets.size() - 1);
    add_box(box, pool, boxes);
  }
}

// Here the pattern must stand at the very start of the address, so there is one box at octet 0 and
// every part before a dot is a whole octet. "10.1" gives 10 and then the 111 octets that begin
// with 1.
void add_beginning_boxes(std::string_view start, std::uint32_t place, octet_set_pool& pool,
                         std::vector<ipv4_box>& boxes) {
  if (start.empty() || start.size() > longest_ipv4_text || !digits_and_dots(start)) return;
  std::vector<std::string_view> parts = split_at_dots(start);
  std::size_t dots = parts.size() - 1;
  if (dots > 3 || parts.back().size() > 3) return;
  ipv4_box box{0, 0, {}, place};
  std::size_t sets = 0;
  for (std::size_t m = 0; m < dots; ++m) {
    if (octet_value(parts[m]) < 0) return;
    box.sets[sets++] = pool.named('=', parts[m]);
  }
  if (!parts.back().empty()) box.sets[sets++] = pool.named('>', parts.back());
  // `sets` is at least 1 here: a start without dots has a last part that is not empty, and one
  // with dots has added a set for its first part.
  box.last = static_cast<std::uint8_t>(sets - 1);
  add_box(box, pool, boxes);
}

std::vector<ipv4_address> held_addresses(std::string_view pattern) {
  std::vector<ipv4_address> held;
  for (std::size_t start = 0; start < pattern.size(); ++start) {
    if (!is_digit(pattern[start])) continue;
    std::size_t longest = std::min(longest_ipv4_text, pattern.size() - start);
    for (std::size_t size = 7; size <= longest; ++size) {
      ipv4_address address;
      if (parse_ipv4(pattern.substr(start, size), address)) held.push_back(address);
    }
  }
  // The same address can be found at two spots of a pattern, so it is sorted and thinned. Callers
  // also rely on the ascending order.
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return held;
}

// All four octets are fixed to one value each, so the box holds just this address. Octet 0 is the
// highest byte, hence the shift of 24 - 8 * j.
ipv4_box address_box(ipv4_address address, std::uint32_t place, octet_set_pool& pool) {
  ipv4_box box{0, 3, {}, place};
  for (unsigned j = 0; j < 4; ++j)
    box.sets[j] = pool.named('=', octet_text((address >> (24 - 8 * j)) & 255));
  return box;
}

}  // namespace kavrel::check
