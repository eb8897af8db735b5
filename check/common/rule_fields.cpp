// kavrel-check: the names of a rule's fields, and the error pages of its
// path fields.
#include "check/common/rule_fields.hpp"

#include "base/invariant.hpp"

namespace kavrel::check {

std::string page_name(error_page page) {
  return '"' + std::string(error_page_heading(page)) + '"';
}

std::string field_label(rule_field field) {
  std::string label = "  " + std::string(field_name(field)) + ":";
  label.resize(15, ' ');
  return label;
}

error_page page_of_field(rule_field field) {
  KAVREL_INVARIANT(field != rule_field::key);
  static constexpr error_page pages[] = {
      error_page::missing_users_file, error_page::missing_ok_file, error_page::missing_not_ok_file};
  return pages[field_index(field) - 1];
}

}  // namespace kavrel::check
