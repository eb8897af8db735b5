// kavrel-check: the table of the warning codes, in the order of
// warning_code.
#include "check/common/warning_codes.hpp"

namespace kavrel::check {

// The extern declaration in the header, seen first, lets other files link to this table; constexpr
// alone would keep it private to this one. A new code needs a row at the same place as its
// enumerator, and warning_code_count follows the enumerator unwritable_log, so that one has to
// stay last.
constexpr std::array<warning_info, warning_code_count> warning_codes = {{
    {warning_code::comment_token, "comment-token",
     "a token that looks like a comment, in a file that has no comments"},
    {warning_code::no_rules, "no-rules", "a start-up file that holds no rule"},
    {warning_code::repeated_key, "repeated-key", "a key that an earlier rule has"},
    {warning_code::no_patterns, "no-patterns", "a users file that holds no pattern"},
    {warning_code::empty_pattern, "empty-pattern",
     "a pattern that begins with a zero byte: empty, it grants nobody"},
    {warning_code::short_pattern, "short-pattern", "a pattern of one or two bytes"},
    {warning_code::numeric_prefix, "numeric-prefix",
     "a numeric pattern that also matches inside longer numbers"},
    {warning_code::repeated_pattern, "repeated-pattern", "a pattern written twice"},
    {warning_code::contained_pattern, "contained-pattern",
     "a pattern that a longer pattern of the file holds"},
    {warning_code::upper_case, "upper-case",
     "a pattern with upper-case letters, where host names come in lower case"},
    {warning_code::ipv6_form, "ipv6-form",
     "an IPv6 pattern not in the text form servers give (RFC 5952)"},
    {warning_code::ipv4_mapped, "ipv4-mapped",
     "a note: IPv4 patterns also meet the ::ffff: form of a dual-stack server"},
    {warning_code::loopback_client, "loopback-client",
     "a pattern that grants the client a reverse proxy on the same host gives"},
    {warning_code::relative_home, "relative-home", "an accepted home that is not absolute"},
    {warning_code::comment_home, "comment-home",
     "an accepted homes entry that looks like a comment"},
    {warning_code::repeated_home, "repeated-home", "an accepted home listed twice"},
    {warning_code::missing_home, "missing-home", "an accepted home that is not an existing folder"},
    {warning_code::log_format, "log-format", "a line of the access log not in its format"},
    {warning_code::outside_candidate, "outside-candidate",
     "a file of a copy of a site that lies outside the copy, so the live file is read"},
    {warning_code::unselectable_rule, "unselectable-rule",
     "a rule no request can select: its key begins with a zero byte"},
    {warning_code::relative_path, "relative-path",
     "a path of a rule that is not absolute: the program opens it from the folder the web "
     "server starts it in"},
    {warning_code::unwritable_log, "unwritable-log",
     "an access log that keeps no line: it cannot be written, or it is a device"},
}};

namespace {

// Each entry stands at the place of its code, so that a code's entry is
// found by its number.
constexpr bool codes_in_order() {
  for (std::size_t i = 0; i < warning_codes.size(); ++i) {
    // A row left out shifts the later ones and leaves a zeroed entry at the end: place 21 would
    // then hold code 0, comment_token, and the check fails.
    if (static_cast<std::size_t>(warning_codes[i].code) != i) return false;
  }
  return true;
}
// Checked while compiling, so a row out of place stops the build instead of giving a wrong name at
// run time.
static_assert(codes_in_order(), "the warning table holds each code of warning_code at its place");

}  // namespace

std::string_view code_name(warning_code code) {
  // No search and no range check: the cast number is the index, so `code` must be one of the
  // enumerators.
  return warning_codes[static_cast<std::size_t>(code)].name;
}

std::optional<warning_code> code_named(std::string_view name) {
  // Walks the table by exact name, case included: "no-rules" gives warning_code::no_rules, while
  // "no_rules" or "No-Rules" matches nothing.
  for (const warning_info& w : warning_codes) {
    if (w.name == name) return w.code;
  }
  // An unknown name comes back as no value, which callers must tell apart from comment_token,
  // whose number is 0.
  return std::nullopt;
}

}  // namespace kavrel::check
