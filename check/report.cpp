#include "check/report.hpp"

#include <algorithm>

#include "check/display.hpp"

namespace kavrel::check {

void report::warning(std::string_view file, std::size_t line, std::string text) {
  items_.push_back({severity::warning, std::string(file), line, std::move(text)});
}

void report::error(std::string_view file, std::size_t line, std::string text) {
  items_.push_back({severity::error, std::string(file), line, std::move(text)});
}

std::size_t report::count(severity level) const {
  return static_cast<std::size_t>(std::count_if(
      items_.begin(), items_.end(), [level](const diagnostic& d) { return d.level == level; }));
}

int report::status() const {
  if (count(severity::error) > 0) return status_errors;
  return count(severity::warning) > 0 ? status_warnings : status_clean;
}

namespace {

std::string_view severity_name(severity level) {
  return level == severity::error ? "error" : "warning";
}

}  // namespace

std::string diagnostics_text(const report& r) {
  std::string out;
  for (const diagnostic& d : r.items()) {
    out += shown(d.file);
    if (d.line > 0) out += ':' + std::to_string(d.line);
    out += ": ";
    out += severity_name(d.level);
    out += ": ";
    out += d.text;
    out += '\n';
  }
  return out;
}

std::string counts_text(const report& r) {
  return counted(r.count(severity::error), "error") + ", " +
         counted(r.count(severity::warning), "warning");
}

void write_diagnostics_json(json_writer& json, const report& r) {
  json.key("messages").begin_array();
  for (const diagnostic& d : r.items()) {
    json.begin_object().key("file").string(d.file);
    json.key("line").optional_number(d.line > 0 ? std::optional(static_cast<long long>(d.line))
                                                : std::nullopt);
    json.key("severity").string(severity_name(d.level)).key("text").string(d.text).end_object();
  }
  json.end_array();
  json.key("errors").number(r.count(severity::error));
  json.key("warnings").number(r.count(severity::warning));
  json.key("status").number(r.status());
}

}  // namespace kavrel::check
