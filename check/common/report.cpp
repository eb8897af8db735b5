#include "check/check.hpp"

#include <algorithm>

namespace kavrel::check {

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
}};

namespace {

// Each entry stands at the place of its code, so that a code's entry is
// found by its number.
constexpr bool codes_in_order() {
  for (std::size_t i = 0; i < warning_codes.size(); ++i) {
    if (static_cast<std::size_t>(warning_codes[i].code) != i) return false;
  }
  return true;
}
static_assert(codes_in_order(), "the warning table holds each code of warning_code at its place");

}  // namespace

std::string_view code_name(warning_code code) {
  return warning_codes[static_cast<std::size_t>(code)].name;
}

std::optional<warning_code> code_named(std::string_view name) {
  for (const warning_info& w : warning_codes) {
    if (w.name == name) return w.code;
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view severity_names[] = {"note", "warning", "error"};

std::string_view severity_name(severity level) {
  return severity_names[static_cast<int>(level)];
}

}  // namespace

void report::add(severity level, std::optional<warning_code> code, std::string_view file,
                 std::size_t line, std::string_view text) {
  if (code && allowed_[static_cast<std::size_t>(*code)]) return;
  ++counts_[static_cast<int>(level)];
  if (shown_to_ == nullptr) {
    kept_.push_back({level, code, std::string(file), line, std::string(text)});
    return;
  }
  // Written as it is found, the file's shown name kept for the next one.
  if (file != last_file_) {
    last_file_ = file;
    last_file_shown_ = shown(file);
  }
  out_stream& out = *shown_to_;
  out.put(last_file_shown_);
  if (line > 0) {
    out.put(':');
    out.put(std::to_string(line));
  }
  out.put(": ");
  out.put(severity_name(level));
  out.put(": ");
  out.put(text);
  if (code) {
    out.put(" [");
    out.put(code_name(*code));
    out.put(']');
  }
  out.put('\n');
}

void report::error(std::string_view file, std::size_t line, std::string_view text) {
  add(severity::error, std::nullopt, file, line, text);
}

void report::warning(warning_code code, std::string_view file, std::size_t line,
                     std::string_view text) {
  add(severity::warning, code, file, line, text);
}

void report::note(warning_code code, std::string_view file, std::size_t line,
                  std::string_view text) {
  add(severity::note, code, file, line, text);
}

int report::status() const {
  if (errors() > 0) return status_errors;
  return warnings() > 0 ? status_warnings : status_clean;
}

std::string counts_text(const report& r) {
  return counted(r.errors(), "error") + ", " + counted(r.warnings(), "warning");
}

void write_diagnostics_json(json_writer& json, const report& r, std::optional<int> status) {
  json.key("messages").begin_array();
  for (const diagnostic& d : r.kept()) {
    json.begin_object().key("file").string(d.file);
    json.key("line").optional_number(d.line > 0 ? std::optional(static_cast<long long>(d.line))
                                                : std::nullopt);
    json.key("severity").string(severity_name(d.level));
    json.key("code").optional_string(d.code ? std::optional(std::string(code_name(*d.code)))
                                            : std::nullopt);
    json.key("text").string(d.text).end_object();
  }
  json.end_array();
  json.key("errors").number(r.errors());
  json.key("warnings").number(r.warnings());
  json.key("status").number(status.value_or(r.status()));
}

// Showing texts ------------------------------------------------------------

void append_hex_escape(std::string& out, std::string_view lead, unsigned char byte) {
  static constexpr char hex[] = "0123456789abcdef";
  out += lead;
  out += hex[byte >> 4];
  out += hex[byte & 0x0F];
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

namespace {

bool needs_escape(char c, bool quote) {
  auto byte = static_cast<unsigned char>(c);
  return c == '\\' || (quote && c == '\'') || byte < 0x20 || byte > 0x7E;
}

void append_escaped(std::string& out, std::string_view text, bool quote) {
  while (!text.empty()) {
    std::size_t run = 0;
    while (run < text.size() && !needs_escape(text[run], quote)) ++run;
    out.append(text.substr(0, run));
    if (run == text.size()) return;
    char c = text[run];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else {
      append_hex_escape(out, "\\x", static_cast<unsigned char>(c));
    }
    text.remove_prefix(run + 1);
  }
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out;
  append_escaped(out, text, false);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "'";
  append_escaped(out, text, true);
  out += '\'';
  return out;
}

std::string head_text(std::string_view head, std::size_t size) {
  std::string text(head);
  if (size > head.size()) text += overlong_mark;
  return text;
}

std::string page_name(error_page page) {
  return '"' + std::string(error_page_heading(page)) + '"';
}

std::string field_label(rule_field field) {
  std::string label = "  " + std::string(field_name(field)) + ":";
  label.resize(15, ' ');
  return label;
}

std::string counted(std::size_t count, std::string_view thing) {
  std::string out = std::to_string(count);
  out += ' ';
  out += thing;
  if (count != 1) out += 's';
  return out;
}

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace kavrel::check
