// kavrel-check admits: each pattern's facts, and the words for them.
#include "check/exposure/admits.hpp"

#include <cstdio>
#include <utility>

#include "base/rooms.hpp"
#include "check/common/files.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

// Works out which client addresses and host names each pattern of a users file lets in, and puts
// the results into words or JSON. The file is read whole into one arena, then measured twice: all
// patterns together, which also yields what each adds to those before it, and each pattern alone.
// Each pattern's facts go to a callback as soon as they are ready, while the totals come back as
// the return value. The text and JSON writers only format these finished facts, and both take
// their blocks from the same helper, so the two forms show blocks alike.
const std::string_view remote_host_text =
    "host names: REMOTE_HOST is set only by Apache with HostnameLookups On or Double;\n"
    "  nginx (fcgiwrap) and lighttpd never set it, and every client is then matched\n"
    "  by its address. Under On a name is never confirmed, so anyone can give their\n"
    "  own addresses any name; under Double, the names of domains they run.\n";

// Builds a host name that contains the pattern whole, between a made-up host label and a foreign
// domain. A joining dot is left out where the pattern already brings one at that end, so neither
// join doubles it: ".org" becomes "pc7.org" in front, and "10." takes the domain straight after
// its own dot.
std::string stranger_name(std::string_view pattern) {
  std::string name = pattern.starts_with('.') ? "pc7" : "pc7.";
  name += pattern;
  return name + (pattern.ends_with('.') ? "attacker.example" : ".attacker.example");
}

namespace {

// The names after each dot of the pattern, the longest first.
// The longest name DNS gives.
constexpr std::size_t longest_name = 253;

// The names after each dot of the pattern, the longest first.
std::vector<std::string> names_after_dots(std::string_view pattern) {
  // At most three names are kept: "a.b.c.d.e" gives "b.c.d.e", "c.d.e" and "d.e".
  std::vector<std::string> names;
  for (std::size_t dot = pattern.find('.'); dot != std::string_view::npos && names.size() < 3;
       dot = pattern.find('.', dot + 1)) {
    std::string_view name = pattern.substr(dot + 1);
    // A dot at the end leaves nothing after it and gives no name. An over-long name is skipped
    // without ending the loop, since a later dot gives a shorter one that may fit.
    if (!name.empty() && name.size() <= longest_name) names.emplace_back(name);
  }
  return names;
}

// Gathers what can be said of one pattern alone. `size` is the token's full length, passed
// separately because the text shown is cut to identity_room. v4_added and v6_added are not set
// here, as they depend on the earlier patterns; admits_of_users_file fills them in.
pattern_admits facts_of(std::string_view pattern, std::size_t size, std::size_t line,
                        octet_set_pool& pool) {
  pattern_admits p;
  // Shown by its first bytes, as the lint shows a pattern.
  p.text = head_text(pattern.substr(0, identity_room), size);
  p.line = line;
  p.v4 = expose_ipv4(pattern, pool, pattern_blocks_listed);
  p.v6 = expose_ipv6(pattern, pool, pattern_blocks_listed);
  std::string name = stranger_name(pattern);
  // Left empty for an empty pattern or when the result would pass 253 bytes. The additions take up
  // to 21 bytes, so a pattern of 232 bytes without outer dots still gets a name.
  if (!pattern.empty() && name.size() <= longest_name) p.stranger_name = std::move(name);
  p.names_inside = names_after_dots(pattern);
  return p;
}

// Turns a fraction into a percentage of three significant digits. Small shares come out in
// exponent form: 2^24 of 2^32 gives "0.391%", 256 of 2^32 gives "5.96e-06%".
std::string share_text(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g%%", share * 100);
  return text;
}

}  // namespace

namespace {

// The patterns of a users file, each whole, in one arena. A users file is
// at most max_config_bytes long, so its places fit in 32 bits.
struct read_patterns {
  // The views in `patterns` point into this string, so it must not grow, shrink or be moved once
  // they are made.
  std::string arena;
  struct entry {
    // `size` is the token's length as reported by the reader, which may exceed the bytes kept in
    // the arena. Entries and patterns share one index.
    std::uint32_t size, line;
  };
  std::vector<entry> entries;
  std::vector<std::string_view> patterns;  // their texts in the arena
};

// Fills `read` in two passes: the callback appends texts and notes offsets, and the views are made
// after reading ends.
void read_users_file(const std::string& path, users_admits& u, read_patterns& read) {
  // Offsets rather than views, because appending to the arena, and shrinking it later, may move
  // its bytes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;  // where each one's text is
  file_fault fault = read_tokens(path.c_str(), max_config_bytes,
                                 [&](std::string_view head, std::size_t size, std::size_t line) {
                                   kept.emplace_back(static_cast<std::uint32_t>(read.arena.size()),
                                                     static_cast<std::uint32_t>(head.size()));
                                   read.entries.push_back({static_cast<std::uint32_t>(size),
                                                           static_cast<std::uint32_t>(line)});
                                   read.arena += head;
                                 });
  // A failed or cut read only clears this flag. Patterns handed over before that stay in `read`
  // and are counted and measured all the same.
  u.readable = fault.opened && fault.error == 0 && !fault.too_long;
  u.patterns = read.entries.size();
  // Grown by doubling, they are given back what they do not need before
  // the walks take their room.
  read.arena.shrink_to_fit();
  read.entries.shrink_to_fit();
  read.patterns.reserve(kept.size());
  for (const auto& [at, size] : kept)
    read.patterns.push_back(std::string_view(read.arena).substr(at, size));
}

}  // namespace

// Calls `each` once per pattern, in file order, duplicates included, before the totals are
// returned. The pattern_admits passed is a local of the loop, so a callback that wants it later
// must copy it. Callers must look at `readable` themselves, because `each` is also called for what
// was read of a faulty file.
users_admits admits_of_users_file(const std::string& path,
                                  const std::function<void(const pattern_admits&)>& each) {
  users_admits u{path, false, 0, {}, {}};
  read_patterns read;
  read_users_file(path, u, read);
  const std::vector<std::string_view>& patterns = read.patterns;
  octet_set_pool pool;
  // The walks over the whole file come first: their `added` lists, indexed like `patterns`, are
  // needed for each pattern below.
  u.v4 = expose_ipv4_file(patterns, pool, file_blocks_listed);
  u.v6 = expose_ipv6_file(patterns, pool, file_blocks_listed);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    pattern_admits p = facts_of(patterns[i], read.entries[i].size, read.entries[i].line, pool);
    p.v4_added = u.v4.added[i];
    p.v6_added = u.v6.added[i];
    each(p);
  }
  return u;
}

std::string addresses_text(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " address" : " addresses");
}

// Zero is answered before a power of two is asked for. Otherwise the amount is given three ways:
// exact count, power of two and percentage.
std::string ipv4_amount_text(std::uint64_t count) {
  if (count == 0) return "no address";
  return addresses_text(count) + ", " + power_of_two_text(wide_count(count)) + " of 2^32 (" +
         share_text(static_cast<double>(count) / static_cast<double>(ipv4_space)) + ")";
}

std::string ipv6_amount_text(const wide_count& count) {
  if (count.is_zero()) return "no address";
  // The count is too wide for addresses_text, so singular or plural is chosen from its decimal
  // digits.
  std::string digits = count.decimal();
  return digits + (digits == "1" ? " address, " : " addresses, ") + power_of_two_text(count) +
         " of 2^128";
}

}  // namespace kavrel::check

namespace kavrel::check {

namespace {

// ": a, b and 5 more" for the first blocks of `total`.
// A block of IPv4-mapped or IPv4-compatible addresses (after `lead`) is
// written as IPv6: its prefix 96 bits longer.
std::string shown_block(const ipv4_block& block, std::string_view lead) {
  // With a lead, an IPv4 /24 is written as /120, since 96 + 24 = 120.
  if (lead.empty()) return block_text(block);
  return std::string(lead) + ipv4_text(block.base) + "/" + std::to_string(96 + block.prefix);
}

// `blocks` may hold just the first few of `total`. With 8 blocks in total and 5 listed, the text
// ends in "and 3 more". No blocks gives an empty text, so the sentence around it still reads well.
std::string blocks_text(const std::vector<ipv4_block>& blocks, std::uint64_t total,
                        std::string_view lead = {}) {
  if (total == 0) return "";
  std::string text = total == 1 ? " in 1 block: " : " in " + std::to_string(total) + " blocks: ";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) text += ", ";
    text += shown_block(blocks[i], lead);
  }
  // The comparison also keeps the unsigned subtraction from wrapping.
  if (total > blocks.size()) text += " and " + std::to_string(total - blocks.size()) + " more";
  return text;
}

// Here the vector is the full list and its size the count; only the printing stops at
// pattern_blocks_listed.
std::string held_text(const std::vector<std::string>& held) {
  if (held.empty()) return "none is held in it";
  std::string text = std::to_string(held.size()) + " held in it: ";
  for (std::size_t i = 0; i < held.size() && i < pattern_blocks_listed; ++i) {
    if (i > 0) text += ", ";
    text += held[i];
  }
  if (held.size() > pattern_blocks_listed)
    text += " and " + std::to_string(held.size() - pattern_blocks_listed) + " more";
  return text;
}

std::vector<std::string> ipv4_texts(const std::vector<ipv4_address>& addresses) {
  std::vector<std::string> texts;
  texts.reserve(addresses.size());
  for (ipv4_address a : addresses) texts.push_back(ipv4_text(a));
  return texts;
}

std::vector<std::string> ipv6_texts(const std::vector<ipv6_address>& addresses) {
  std::vector<std::string> texts;
  texts.reserve(addresses.size());
  for (const ipv6_address& a : addresses) texts.push_back(ipv6_text(a));
  return texts;
}

// Needs v4_added filled in, which happens after facts_of.
std::string ipv4_lines(const pattern_admits& p) {
  std::string text = "  IPv4: " + ipv4_amount_text(p.v4.admitted.count) +
                     blocks_text(p.v4.blocks, p.v4.admitted.blocks) + "\n";
  text += "    " + std::to_string(p.v4.holding) + " hold it, " + held_text(ipv4_texts(p.v4.held));
  return text + "; " + std::to_string(p.v4_added) + " admitted by no pattern before it\n";
}

// Hex-form counts are wide and printed through decimal(), while the mapped and compatible ones are
// IPv4 tallies whose blocks get their IPv6 lead here.
std::string ipv6_lines(const pattern_admits& p) {
  const ipv6_exposure& v6 = p.v6;
  std::string text = "  IPv6: " + ipv6_amount_text(v6.admitted) + "\n";
  text += "    " + v6.hex_holding.decimal() + " in hex form hold it, " +
          std::to_string(v6.mapped_holding.count) + " IPv4-mapped" +
          blocks_text(v6.mapped_blocks, v6.mapped_holding.blocks, mapped_lead) + ", " +
          std::to_string(v6.compat_holding.count) + " IPv4-compatible" +
          blocks_text(v6.compat_blocks, v6.compat_holding.blocks, compat_lead);
  text += "; " + held_text(ipv6_texts(v6.held));
  return text + "; " + p.v6_added.decimal() + " admitted by no pattern before it\n";
}

// Either half may be missing, and ", and " appears only between two. With neither, the whole line
// is dropped, its newline included.
std::string names_line(const pattern_admits& p) {
  if (p.stranger_name.empty() && p.names_inside.empty()) return "";
  std::string text = "  names: ";
  if (!p.stranger_name.empty())
    text += "every name that holds it, such as " + quoted(p.stranger_name);
  if (!p.names_inside.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : p.names_inside) names.push_back(quoted(name));
    if (!p.stranger_name.empty()) text += ", and ";
    text += "the names inside it, such as " + listed(names);
  }
  return text + "\n";
}

}  // namespace

// The pattern goes through quoted(), so control bytes from the file reach the terminal as escapes.
std::string pattern_admits_text(const pattern_admits& p) {
  return quoted(p.text) + " (line " + std::to_string(p.line) + ")\n" + ipv4_lines(p) +
         ipv6_lines(p) + names_line(p);
}

// Says nothing of `readable`: after a faulty read these totals cover just the patterns that were
// read.
std::string users_admits_text(const users_admits& u) {
  std::string text = "all " + std::to_string(u.patterns) + " patterns of " + shown(u.file) +
                     " together:\n  IPv4: " + ipv4_amount_text(u.v4.admitted.count) +
                     blocks_text(u.v4.blocks, u.v4.admitted.blocks) + "\n";
  text += "  IPv6: " + ipv6_amount_text(u.v6.admitted) + "\n    " + u.v6.hex_admitted.decimal() +
          " in hex form, " + std::to_string(u.v6.mapped.count) + " IPv4-mapped" +
          blocks_text(u.v6.mapped_blocks, u.v6.mapped.blocks, mapped_lead) + ", " +
          std::to_string(u.v6.compat.count) + " IPv4-compatible" +
          blocks_text(u.v6.compat_blocks, u.v6.compat.blocks, compat_lead) + "\n";
  return text;
}

namespace {

// Writes two keys into the object the caller has open. "blocks" is the full total, so it can
// exceed the length of "first_blocks".
void blocks_json(json_writer& json, const std::vector<ipv4_block>& blocks, std::uint64_t total,
                 std::string_view lead = {}) {
  json.key("blocks").number(total);
  json.key("first_blocks").begin_array();
  for (const ipv4_block& b : blocks) json.string(shown_block(b, lead));
  json.end_array();
}

// IPv6 counts, beyond what JSON numbers hold, in decimal digits.
void ipv6_amount_json(json_writer& json, const wide_count& count) {
  json.key("admitted").string(count.decimal());
  json.key("share").string(power_of_two_text(count));
}

// The IPv4 addresses within IPv6 ones, after `lead`.
void embedded_json(json_writer& json, std::string_view name, const ipv4_tally& tally,
                   const std::vector<ipv4_block>& blocks, std::string_view lead) {
  json.key(name).begin_object();
  json.key("admitted").number(tally.count);
  blocks_json(json, blocks, tally.blocks, lead);
  json.end_object();
}

void strings_json(json_writer& json, std::string_view name, const std::vector<std::string>& texts) {
  json.key(name).begin_array();
  for (const std::string& t : texts) json.string(t);
  json.end_array();
}

// IPv4 counts reach at most 2^32, which a JSON reader using doubles still holds exactly, so they
// are numbers here while the IPv6 counts are strings.
void ipv4_json(json_writer& json, const pattern_admits& p) {
  json.key("ipv4").begin_object();
  json.key("admitted").number(p.v4.admitted.count);
  json.key("share").string(power_of_two_text(wide_count(p.v4.admitted.count)));
  blocks_json(json, p.v4.blocks, p.v4.admitted.blocks);
  json.key("holding").number(p.v4.holding);
  strings_json(json, "held", ipv4_texts(p.v4.held));
  json.key("added").number(p.v4_added);
  json.end_object();
}

void ipv6_json(json_writer& json, const pattern_admits& p) {
  json.key("ipv6").begin_object();
  ipv6_amount_json(json, p.v6.admitted);
  json.key("hex_holding").string(p.v6.hex_holding.decimal());
  embedded_json(json, "mapped_holding", p.v6.mapped_holding, p.v6.mapped_blocks, mapped_lead);
  embedded_json(json, "compatible_holding", p.v6.compat_holding, p.v6.compat_blocks, compat_lead);
  strings_json(json, "held", ipv6_texts(p.v6.held));
  json.key("added").string(p.v6_added.decimal());
  json.end_object();
}

}  // namespace

// Writes a complete object, so it can stand as an array element. Keys are kept even without a
// value: "stranger_example" is then an empty string and "inside" an empty array.
void pattern_admits_json(json_writer& json, const pattern_admits& p) {
  json.begin_object();
  json.key("pattern").string(p.text);
  json.key("line").number(p.line);
  ipv4_json(json, p);
  ipv6_json(json, p);
  json.key("names").begin_object();
  json.key("stranger_example").string(p.stranger_name);
  strings_json(json, "inside", p.names_inside);
  json.end_object();
  json.end_object();
}

// Starts with a key, unlike pattern_admits_json, so it must be called inside an open object.
void users_admits_json(json_writer& json, const users_admits& u) {
  json.key("together").begin_object();
  json.key("patterns").number(u.patterns);
  json.key("ipv4").begin_object();
  json.key("admitted").number(u.v4.admitted.count);
  json.key("share").string(power_of_two_text(wide_count(u.v4.admitted.count)));
  blocks_json(json, u.v4.blocks, u.v4.admitted.blocks);
  json.end_object();
  json.key("ipv6").begin_object();
  ipv6_amount_json(json, u.v6.admitted);
  json.key("hex_admitted").string(u.v6.hex_admitted.decimal());
  embedded_json(json, "mapped", u.v6.mapped, u.v6.mapped_blocks, mapped_lead);
  embedded_json(json, "compatible", u.v6.compat, u.v6.compat_blocks, compat_lead);
  json.end_object();
  json.end_object();
}

}  // namespace kavrel::check
