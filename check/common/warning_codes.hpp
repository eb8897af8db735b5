// kavrel-check: the warning codes, each with the name -Wno-CODE takes and
// the summary --help and the manual page give.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kavrel::check {

// The warnings an administrator may weigh and silence, each shown with its
// code. Errors have no code and cannot be silenced.
enum class warning_code {
  comment_token,
  no_rules,
  repeated_key,
  no_patterns,
  empty_pattern,
  short_pattern,
  numeric_prefix,
  repeated_pattern,
  contained_pattern,
  upper_case,
  ipv6_form,
  ipv4_mapped,
  loopback_client,
  relative_home,
  comment_home,
  repeated_home,
  missing_home,
  log_format,
  outside_candidate,
  unselectable_rule,
  relative_path,
  unwritable_log,
};
inline constexpr std::size_t warning_code_count =
    static_cast<std::size_t>(warning_code::unwritable_log) + 1;

struct warning_info {
  warning_code code;
  std::string_view name;     // as shown and as -Wno-CODE names it
  std::string_view summary;  // for --help and the man page
};

extern const std::array<warning_info, warning_code_count> warning_codes;

std::string_view code_name(warning_code code);
std::optional<warning_code> code_named(std::string_view name);

}  // namespace kavrel::check
