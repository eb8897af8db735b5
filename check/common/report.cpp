// kavrel-check: the report of a run, shown as it is found or written as
// the JSON document's messages.
#include "check/common/report.hpp"

#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// The number of a severity picks its name here and its counter in counts_, where errors() reads
// place 2 and warnings() place 1, so the three must keep one order.
constexpr std::string_view severity_names[] = {"note", "warning", "error"};

std::string_view severity_name(severity level) {
  return severity_names[static_cast<int>(level)];
}

}  // namespace

void report::add(severity level, std::optional<warning_code> code, std::string_view file,
                 std::size_t line, std::string_view text) {
  // Silenced messages leave before the count, so they cannot move the exit status either. error()
  // passes no code and so gets past this test whatever is allowed.
  if (code && allowed_[static_cast<std::size_t>(*code)]) return;
  ++counts_[static_cast<int>(level)];
  if (shown_to_ == nullptr) {
    kept_.add({level, code, std::string(file), line, std::string(text)});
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
  // Only the file name is escaped here; the text goes out as it comes, so callers must escape what
  // they quote from files.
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

std::vector<diagnostic> report::kept() const {
  std::vector<diagnostic> all;
  kept_.for_each([&](const diagnostic& d) { all.push_back(d); });
  return all;
}

int report::status() const {
  // Errors outweigh warnings: one error and five warnings give 2, five warnings alone 1, notes
  // alone 0.
  if (errors() > 0) return status_errors;
  return warnings() > 0 ? status_warnings : status_clean;
}

std::string counts_text(const report& r) {
  return counted(r.errors(), "error") + ", " + counted(r.warnings(), "warning");
}

void write_diagnostics_json(json_writer& json, const report& r, std::optional<int> status,
                            out_stream* drain_to) {
  json.key("messages").begin_array();
  std::size_t written = 0;
  r.for_each_kept([&](const diagnostic& d) {
    json.begin_object().key("file").string(d.file);
    json.key("line").optional_number(d.line > 0 ? std::optional(static_cast<long long>(d.line))
                                                : std::nullopt);
    json.key("severity").string(severity_name(d.level));
    json.key("code").optional_string(d.code ? std::optional(std::string(code_name(*d.code)))
                                            : std::nullopt);
    json.key("text").string(d.text).end_object();
    // Counts only when there is a stream to drain to: 600 messages drain after the 256th and the
    // 512th, and the last 88 stay in `json` for the caller to write out.
    if (drain_to != nullptr && ++written % 256 == 0) json.drain(*drain_to);
  });
  json.end_array();
  json.key("errors").number(r.errors());
  json.key("warnings").number(r.warnings());
  json.key("status").number(status.value_or(r.status()));
}

}  // namespace kavrel::check
