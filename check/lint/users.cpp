// kavrel-check: the users file read as the matching reads it, and the
// traps of its patterns.
#include "check/lint/users.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/host_match.hpp"
#include "check/common/files.hpp"
#include "check/common/texts.hpp"
#include "check/index/aho_corasick.hpp"
#include "check/index/gram_filter.hpp"
#include "check/lint/comments.hpp"

namespace kavrel::check {

// Numeric patterns ---------------------------------------------------------

namespace {

constexpr std::size_t address_parts = 4;
// Numbers for the parts of the example that the pattern leaves open.
constexpr std::string_view filler[address_parts] = {"10", "1", "2", "5"};

// The parts of `text` between the `separator` bytes, empty ones included.
std::vector<std::string> split_at(std::string_view text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// A number of an address: one to three digits, no leading zero, at most
// 255.
bool is_octet(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

// The first number made of a digit and then `digits` that is an octet.
std::optional<std::string> with_digit_before(const std::string& digits) {
  for (char d = '1'; d <= '9'; ++d) {
    std::string number = d + digits;
    if (is_octet(number)) return number;
  }
  return std::nullopt;
}

// The first number made of `digits` and then a digit that is an octet.
std::optional<std::string> with_digit_after(const std::string& digits) {
  for (char d = '0'; d <= '9'; ++d) {
    std::string number = digits + d;
    if (is_octet(number)) return number;
  }
  return std::nullopt;
}

}  // namespace

bool is_numeric_pattern(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
         pattern.find_first_of("0123456789") != std::string_view::npos;
}

namespace {

// Whether each inner part of the pattern (between two dots) is a whole
// number of an address.
bool inner_parts_whole(const std::vector<std::string>& parts) {
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    if (!is_octet(parts[i])) return false;
  }
  return true;
}

// The parts of an address that holds the pattern's numbers, its first or
// its last one longer by a digit, the filler in the parts it leaves open;
// none when neither end can take a digit.
std::optional<std::vector<std::string>> longer_address(const std::vector<std::string>& parts) {
  std::optional<std::string> first, last;
  if (!parts.front().empty()) first = with_digit_before(parts.front());
  if (!first && !parts.back().empty()) last = with_digit_after(parts.back());
  if (!first && !last) return std::nullopt;
  std::vector<std::string> address(filler, filler + address_parts);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) address[i] = parts[i];
  }
  if (first) address.front() = *first;
  if (last) address[parts.size() - 1] = *last;
  return address;
}

}  // namespace

std::optional<std::string> longer_number_example(std::string_view pattern) {
  if (!is_numeric_pattern(pattern)) return std::nullopt;
  std::vector<std::string> parts = split_at(pattern, '.');
  if (parts.size() > address_parts || !inner_parts_whole(parts)) return std::nullopt;
  std::optional<std::vector<std::string>> address = longer_address(parts);
  if (!address || !std::all_of(address->begin(), address->end(),
                               [](const std::string& part) { return is_octet(part); })) {
    return std::nullopt;
  }
  const std::vector<std::string>& a = *address;
  std::string example = a[0] + '.' + a[1] + '.' + a[2] + '.' + a[3];
  if (!pattern_matches(example, pattern)) return std::nullopt;
  return example;
}

// IPv6 patterns ------------------------------------------------------------

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A group as servers write it: lower case, no leading zeros.
std::string short_group(std::string_view group) {
  std::string out;
  for (char c : group) out += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  std::size_t zeros = out.find_first_not_of('0');
  return zeros == std::string::npos ? "0" : out.substr(zeros);
}

// The groups of a text whose one run "::" stands for the zero groups that
// make eight; none when it has a second run or too many groups for one.
std::optional<std::vector<std::string>> expanded_groups(std::string_view text, std::size_t gap) {
  if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
  std::vector<std::string> before, after;
  if (gap > 0) before = split_at(text.substr(0, gap), ':');
  if (gap + 2 < text.size()) after = split_at(text.substr(gap + 2), ':');
  if (before.size() + after.size() > 7) return std::nullopt;
  std::vector<std::string> groups = before;
  groups.resize(8 - after.size(), "0");
  groups.insert(groups.end(), after.begin(), after.end());
  return groups;
}

// The groups of a whole address, the run "::" filled with zero groups;
// none when the text is not one.
std::optional<std::vector<std::string>> address_groups(std::string_view text) {
  std::size_t gap = text.find("::");
  std::optional<std::vector<std::string>> groups =
      gap == std::string_view::npos ? split_at(text, ':') : expanded_groups(text, gap);
  if (!groups || groups->size() != 8) return std::nullopt;
  if (std::any_of(groups->begin(), groups->end(),
                  [](const std::string& g) { return g.empty() || g.size() > 4; })) {
    return std::nullopt;
  }
  return groups;
}

// Where the first longest run of zero groups begins, and its length.
std::pair<std::size_t, std::size_t> longest_zero_run(const std::vector<std::string>& groups) {
  std::size_t best = 0, best_length = 0;
  for (std::size_t i = 0; i < groups.size();) {
    std::size_t j = i;
    while (j < groups.size() && groups[j] == "0") ++j;
    if (j - i > best_length) {
      best = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  return {best, best_length};
}

// RFC 5952: the first longest run of two or more zero groups becomes "::".
std::string rfc5952_text(const std::vector<std::string>& groups) {
  std::vector<std::string> shortened;
  shortened.reserve(groups.size());
  for (const std::string& g : groups) shortened.push_back(short_group(g));
  auto [best, best_length] = longest_zero_run(shortened);
  std::string out;
  for (std::size_t i = 0; i < shortened.size(); ++i) {
    if (best_length >= 2 && i == best) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out += ':';
    out += shortened[i];
  }
  return out;
}

// The last two groups as the dotted IPv4 address servers write there.
std::string embedded_ipv4_text(const std::vector<std::string>& groups) {
  std::string out;
  for (std::size_t g = 6; g < 8; ++g) {
    unsigned long value = std::stoul(groups[g], nullptr, 16);
    if (g == 7) out += '.';
    out += std::to_string(value >> 8);
    out += '.';
    out += std::to_string(value & 0xff);
  }
  return out;
}

// The text servers write for a whole address: RFC 5952, but for the
// IPv4-mapped addresses (::ffff:a.b.c.d) and the IPv4-compatible ones
// outside ::/112 (::a.b.c.d), whose last 32 bits they write dotted.
std::string server_text(const std::vector<std::string>& groups) {
  auto zero = [&](std::size_t g) { return short_group(groups[g]) == "0"; };
  bool lead_zero = zero(0) && zero(1) && zero(2) && zero(3) && zero(4);
  if (lead_zero && short_group(groups[5]) == "ffff") return "::ffff:" + embedded_ipv4_text(groups);
  if (lead_zero && zero(5) && !zero(6)) return "::" + embedded_ipv4_text(groups);
  return rfc5952_text(groups);
}

// A part of an address: only the groups that colons close on both sides
// are known to be whole, so only they lose leading zeros; case is lowered
// everywhere.
std::string fragment_text(std::string_view text) {
  std::vector<std::string> groups = split_at(text, ':');
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out += ':';
    bool whole = i > 0 && i + 1 < groups.size() && !groups[i].empty();
    std::string lowered = groups[i];
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    out += whole ? short_group(groups[i]) : lowered;
  }
  return out;
}

}  // namespace

std::optional<std::string> ipv6_server_form(std::string_view pattern) {
  if (std::count(pattern.begin(), pattern.end(), ':') < 2) return std::nullopt;
  if (!std::all_of(pattern.begin(), pattern.end(), [](char c) { return c == ':' || is_hex(c); })) {
    return std::nullopt;
  }
  std::optional<std::vector<std::string>> groups = address_groups(pattern);
  std::string form = groups ? server_text(*groups) : fragment_text(pattern);
  if (form == pattern) return std::nullopt;
  return form;
}

// Contained patterns -------------------------------------------------------

namespace {

// Each text once: the first of each text of `room` bytes at most, and
// every longer one; empty for the copies, which hold what their first
// holds and are held by what holds it. `first` gets the first of each.
std::vector<std::string_view> distinct_texts(const token_list& patterns, std::size_t room,
                                             std::vector<std::uint32_t>& first) {
  std::vector<std::string_view> texts(patterns.count());
  for (std::size_t i = 0; i < patterns.count(); ++i) {
    if (patterns[i].size > 0 && patterns[i].size <= room) texts[i] = patterns.head(i);
  }
  first = first_of_same(texts);
  for (std::size_t i = 0; i < patterns.count(); ++i) {
    texts[i] = first[i] == i ? patterns.head(i) : std::string_view{};
  }
  return texts;
}

// The texts sought inside the others: those of `room` bytes at most that
// may occur inside another text.
std::vector<std::string_view> sought_texts(const token_list& patterns, std::size_t room,
                                           const std::vector<std::string_view>& texts) {
  std::vector<bool> kept = may_occur_elsewhere(texts);
  std::vector<std::string_view> sought(patterns.count());
  for (std::size_t i = 0; i < patterns.count(); ++i) {
    if (kept[i] && patterns[i].size <= room) sought[i] = texts[i];
  }
  return sought;
}

}  // namespace

std::vector<std::optional<std::size_t>> containing_patterns(const token_list& patterns,
                                                            std::size_t room,
                                                            std::vector<std::size_t>* first_of) {
  std::vector<std::uint32_t> first;
  std::vector<std::string_view> texts = distinct_texts(patterns, room, first);
  std::vector<std::uint32_t> found;
  {
    aho_corasick automaton(sought_texts(patterns, room, texts), aho_corasick::use::holders);
    found = automaton.holders(texts);
  }
  std::vector<std::optional<std::size_t>> holder(patterns.count());
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (found[i] != aho_corasick::none) holder[i] = found[i];
  }
  if (first_of != nullptr) first_of->assign(first.begin(), first.end());
  return holder;
}

// The users file -----------------------------------------------------------

namespace {

// What a numeric pattern grants beyond what it seems to: "127.0.0.10 to
// 127.0.0.19 and more" when its last number may take one more digit, else
// the example and more.
std::string granted_beyond(std::string_view pattern, const std::string& example) {
  std::size_t pattern_dot = pattern.rfind('.');
  std::string last(pattern.substr(pattern_dot == std::string_view::npos ? 0 : pattern_dot + 1));
  std::size_t dot = example.rfind('.');
  std::string octet = example.substr(dot + 1);
  if (last.empty() || octet.size() != last.size() + 1 || !octet.starts_with(last)) {
    return example + " and more";
  }
  std::string base = example.substr(0, dot + 1) + last;
  char low = 0, high = 0;
  for (char d = '0'; d <= '9'; ++d) {
    if (std::stoi(last + d) > 255) continue;
    if (low == 0) low = d;
    high = d;
  }
  return base + low + " to " + base + high + " and more";
}

struct users_checks {
  std::string file;
  const token_list& patterns;
  report& r;
};

void report_comment_run(const users_checks& c, const token_run& run) {
  c.r.warning(
      warning_code::comment_token, c.file, c.patterns[run.first].line,
      run_text(c.patterns, run) + " looks like a comment, but users files have no comments: " +
          (run.count == 1 ? std::string("it is a host pattern")
                          : "its " + std::to_string(run.count) + " tokens are host patterns"));
}

bool has_upper_case(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// A pattern as it is shown: its first identity_room bytes, and the
// over-long mark when that is not all of it.
std::string shown_pattern(const token_list& t, std::size_t i) {
  return quoted(head_text(t.head(i).substr(0, identity_room), t[i].size));
}

// The clients a reverse proxy on the same host is seen as, whatever
// visitor it forwards, when the server does not take the visitor's
// address from it: its addresses (the IPv4 one also as a dual-stack server
// writes it) and, where the server looks names up, its name.
constexpr std::string_view proxy_clients[] = {"127.0.0.1", "::1", "::ffff:127.0.0.1", "localhost"};

void report_proxy_client(const users_checks& c, std::size_t i) {
  std::string_view p = c.patterns.head(i);
  for (std::string_view client : proxy_clients) {
    bool holds = find_substring(p, client) >= 0;
    if (!holds && find_substring(client, p) < 0) continue;
    c.r.warning(warning_code::loopback_client, c.file, c.patterns[i].line,
                "pattern " + shown_pattern(c.patterns, i) + (holds ? " holds " : " is part of ") +
                    quoted(client) +
                    ", the client a reverse proxy on the same host is seen as: behind such a "
                    "proxy it grants every visitor; there, have the server take the visitor's "
                    "address from the proxy (Apache mod_remoteip, nginx real_ip, lighttpd "
                    "mod_extforward)");
    return;
  }
}

// The text form of the pattern: an IPv6 pattern not in the form servers
// give, or upper-case letters where servers give lower case.
void report_form(const users_checks& c, std::size_t i) {
  const token_list& t = c.patterns;
  std::string_view p = t.head(i).substr(0, identity_room);
  if (std::optional<std::string> form = ipv6_server_form(p)) {
    c.r.warning(warning_code::ipv6_form, c.file, t[i].line,
                "IPv6 pattern " + shown_pattern(t, i) +
                    " is not in the text form servers give (lower case, no leading zeros, the "
                    "longest zero run as '::'), so it never matches: write " +
                    quoted(*form));
  } else if (has_upper_case(p)) {
    c.r.warning(warning_code::upper_case, c.file, t[i].line,
                "pattern " + shown_pattern(t, i) +
                    " has upper-case letters: matching is byte for byte, and servers give "
                    "looked-up host names in lower case, so it may never match: write " +
                    quoted(head_text(lower_case(p), t[i].size)));
  }
}

void report_pattern(const users_checks& c, std::size_t i) {
  const token_list& t = c.patterns;
  std::string_view p = t.head(i).substr(0, identity_room);
  std::size_t line = t[i].line;
  if (t[i].size == 0) {
    c.r.warning(warning_code::empty_pattern, c.file, line,
                "a pattern begins with a zero byte: its text ends there, so it is empty and "
                "grants nobody");
    return;
  }
  if (t[i].size <= 2) {
    c.r.warning(warning_code::short_pattern, c.file, line,
                "pattern " + shown_pattern(t, i) + " has only " + counted(t[i].size, "character") +
                    ": it grants every client whose name or address holds it");
  }
  if (std::optional<std::string> example = longer_number_example(p)) {
    c.r.warning(warning_code::numeric_prefix, c.file, line,
                "numeric pattern " + shown_pattern(t, i) +
                    " also matches inside longer numbers: it grants " +
                    granted_beyond(p, *example));
  }
  report_proxy_client(c, i);
  report_form(c, i);
}

// Pattern `i` is contained in pattern `holder`, which is longer: every
// client that holds the holder holds pattern i too.
void report_contained(const users_checks& c, std::size_t i, std::size_t holder) {
  std::string p = shown_pattern(c.patterns, i), q = shown_pattern(c.patterns, holder);
  c.r.warning(warning_code::contained_pattern, c.file, c.patterns[i].line,
              "pattern " + p + " is contained in pattern " + q + " (line " +
                  std::to_string(c.patterns[holder].line) + "): every client that holds " + q +
                  " holds " + p + " too and is granted by it, so " + q +
                  " adds only clients whose whole name or address lies inside it; drop " + q +
                  ", or drop " + p + " if it grants more than meant");
}

// A pattern that repeats an earlier one, or that a longer one holds.
void report_repeat_or_holder(const users_checks& c, std::size_t i,
                             const std::vector<std::size_t>& first_of,
                             const std::vector<std::optional<std::size_t>>& holders) {
  std::size_t first = first_of[i];
  if (first != i) {
    c.r.warning(warning_code::repeated_pattern, c.file, c.patterns[i].line,
                "pattern " + quoted(c.patterns.head(i)) + " repeats the pattern of line " +
                    std::to_string(c.patterns[first].line));
  } else if (holders[i]) {
    report_contained(c, i, *holders[i]);
  }
}

// Once, at the first IPv4 pattern: how such patterns meet the clients of
// a server listening on a dual-stack socket.
void note_mapped_clients(const users_checks& c, std::size_t i, bool& noted) {
  std::string_view p = c.patterns.head(i);
  if (noted || !is_numeric_pattern(p) || std::count(p.begin(), p.end(), '.') < 1) return;
  noted = true;
  c.r.note(warning_code::ipv4_mapped, c.file, c.patterns[i].line,
           "lighttpd and nginx on a dual-stack socket give an IPv4 client as '::ffff:10.1.2.3' "
           "(Apache gives '10.1.2.3'); IPv4 patterns such as " +
               quoted(p) + " still match it, since a pattern need only be contained");
}

// The traps of every pattern, in the order of the file.
void report_patterns(const users_checks& c) {
  const token_list& patterns = c.patterns;
  std::vector<token_run> runs = comment_runs(patterns);
  std::vector<std::size_t> first_of;
  std::vector<std::optional<std::size_t>> holders =
      containing_patterns(patterns, identity_room, &first_of);
  std::size_t next_run = 0;
  bool noted_mapped = false;
  for (std::size_t i = 0; i < patterns.count(); ++i) {
    if (next_run < runs.size() && runs[next_run].first == i)
      report_comment_run(c, runs[next_run++]);
    report_pattern(c, i);
    if (patterns[i].size == 0 || patterns[i].size > identity_room) continue;
    report_repeat_or_holder(c, i, first_of, holders);
    note_mapped_clients(c, i, noted_mapped);
  }
}

}  // namespace

users_file_facts check_users_file(const path_text& path, report& r) {
  users_file_facts facts;
  token_list patterns;
  // Each pattern whole: a pattern longer than any client can still hold
  // other patterns.
  file_fault fault = read_tokens(path.c_str(), whole_users_token,
                                 [&](std::string_view head, std::size_t size, std::size_t line) {
                                   patterns.add(head, size, line);
                                 });
  if (fault.too_long) r.error(buffer_text(path), 0, too_long_text("users file", fault));
  if (!fault.opened || fault.error != 0 || fault.too_long) return facts;
  facts.readable = true;
  facts.patterns = patterns.count();
  users_checks c{buffer_text(path), patterns, r};
  if (patterns.count() == 0) {
    r.warning(warning_code::no_patterns, c.file, 0,
              "the users file holds no pattern: it denies everyone");
    return facts;
  }
  report_patterns(c);
  return facts;
}

}  // namespace kavrel::check
