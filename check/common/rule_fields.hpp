// kavrel-check: the fields of a rule of the start-up file, their names in
// listings and in JSON, and the error page a path field ends at when its
// file cannot be opened.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "access/rule_lookup.hpp"
#include "reply/reply.hpp"

namespace kavrel::check {

// The fields of a rule, in the order of the start-up file: the key, then
// the three paths.
enum class rule_field { key, users_file, ok_page, not_ok_page };
inline constexpr std::array<rule_field, rule_field_count - 1> path_fields = {
    rule_field::users_file, rule_field::ok_page, rule_field::not_ok_page};

// Where the field stands in its rule, from 0; and the field standing there.
constexpr int field_index(rule_field field) {
  return static_cast<int>(field);
}
constexpr rule_field field_at(int index) {
  return static_cast<rule_field>(index);
}

inline constexpr std::array<std::string_view, rule_field_count> field_names = {
    "key", "users file", "OK page", "NOT OK page"};
inline constexpr std::array<std::string_view, rule_field_count> json_field_names = {
    "key", "users_file", "ok_page", "not_ok_page"};

// "users file", and as a JSON member "users_file".
constexpr std::string_view field_name(rule_field field) {
  return field_names[static_cast<std::size_t>(field)];
}
constexpr std::string_view json_field_name(rule_field field) {
  return json_field_names[static_cast<std::size_t>(field)];
}

// "  users file:  ": the start of a listed field, the values in line.
std::string field_label(rule_field field);

// The heading of an error page in double quotes.
std::string page_name(error_page page);

// The page a request gets when path field `field` cannot be opened.
error_page page_of_field(rule_field field);

}  // namespace kavrel::check
