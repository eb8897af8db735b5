// kavrel-check log --patterns --html: whom the users files admit, as a
// table for each file.
#include "check/log/admits_section.hpp"

#include "check/common/report.hpp"
#include "check/exposure/admits.hpp"
#include "check/exposure/admits_command.hpp"
#include "check/log/page.hpp"

namespace kavrel::check {

namespace {

std::string td(const std::string& text) {
  return "<td>" + html_text(text) + "</td>";
}
// Puts its text in without escaping, unlike td, so it must be given digits only.
std::string number_cell(const std::string& digits) {
  return "<td class=\"n\">" + digits + "</td>";
}

// `blocks` may hold fewer than `total`: with 4 listed of 10 the text ends in "and 6 more".
std::string first_blocks(const std::vector<ipv4_block>& blocks, std::uint64_t total) {
  std::string text;
  for (const ipv4_block& b : blocks) {
    if (!text.empty()) text += ' ';
    text += block_text(b);
  }
  if (total > blocks.size()) text += " and " + std::to_string(total - blocks.size()) + " more";
  return text;
}

// The eleven cells follow the order of table_head, and so does the "together" row in file_table; a
// column added to one must be added to all three.
std::string pattern_row(const pattern_admits& p) {
  return "<tr>" + number_cell(std::to_string(p.line)) + td(p.text) +
         number_cell(std::to_string(p.v4.admitted.count)) +
         td(power_of_two_text(wide_count(p.v4.admitted.count))) +
         number_cell(std::to_string(p.v4.admitted.blocks)) +
         td(first_blocks(p.v4.blocks, p.v4.admitted.blocks)) +
         number_cell(std::to_string(p.v4_added)) + number_cell(p.v6.admitted.decimal()) +
         td(power_of_two_text(p.v6.admitted)) + number_cell(p.v6_added.decimal()) +
         td(p.stranger_name) + "</tr>\n";
}

constexpr std::string_view table_head =
    "<tr><th>line</th><th>pattern</th><th>IPv4 admitted</th><th>of 2^32</th><th>blocks</th>"
    "<th>first blocks</th><th>added</th><th>IPv6 admitted</th><th>of 2^128</th>"
    "<th>added</th><th>a stranger's name it admits</th></tr>\n";

// Rows are collected while the patterns are worked through, since the totals and whether the file
// could be read are known only when admits_of_users_file returns.
std::string file_table(const std::string& file) {
  std::string rows;
  std::size_t shown = 0;
  users_admits u = admits_of_users_file(file, [&](const pattern_admits& p) {
    // The counter rises for each pattern handed over, but only the first page_patterns_shown
    // become rows, which bounds the page's size. The totals below still come from the whole
    // result.
    if (shown++ < page_patterns_shown) rows += pattern_row(p);
  });
  std::string html = "<h3>" + html_text(file) + "</h3>\n";
  // The heading stays, so the page names the file that failed; rows gathered so far are dropped.
  if (!u.readable) return html + "<p>The users file cannot be read.</p>\n";
  html += "<table class=\"admits\">\n" + std::string(table_head) + rows;
  // The cells for "added" and the stranger's name stay empty, as they belong to single patterns.
  html += "<tr class=\"together\"><td></td>" +
          td("all " + std::to_string(u.patterns) + " together") +
          number_cell(std::to_string(u.v4.admitted.count)) +
          td(power_of_two_text(wide_count(u.v4.admitted.count))) +
          number_cell(std::to_string(u.v4.admitted.blocks)) +
          td(first_blocks(u.v4.blocks, u.v4.admitted.blocks)) + "<td></td>" +
          number_cell(u.v6.admitted.decimal()) + td(power_of_two_text(u.v6.admitted)) +
          "<td></td><td></td></tr>\n</table>\n";
  if (u.patterns > page_patterns_shown)
    html += "<p>The first " + std::to_string(page_patterns_shown) + " of " +
            std::to_string(u.patterns) + " patterns; kavrel-check admits shows them all.</p>\n";
  return html;
}

}  // namespace

// Returns a fragment without a page frame, for the caller to place. Each users file the rules name
// gets its own table, in the order rules_users_files gives them.
std::string admits_section(const options& o) {
  allowed_codes allowed{};
  report quiet(allowed, nullptr);  // the patterns' section reports the start-up file
  std::string html =
      "<h2>Whom the users files admit</h2>\n<p>Each pattern admits every client whose address "
      "or name holds it, and every one held in it; \"added\" counts the clients no "
      "pattern before it admits, of IPv4 and of IPv6.</p>\n";
  for (const std::string& file : rules_users_files(o, quiet)) html += file_table(file);
  return html + "<p>" + html_text(std::string(remote_host_text)) + "</p>\n";
}

}  // namespace kavrel::check
