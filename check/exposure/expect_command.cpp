// kavrel-check expect: each expectation decided as the request program
// decides it, and those that fail told with the pattern that decided.
#include "check/exposure/expect_command.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/sys.hpp"
#include "check/answer/explain.hpp"
#include "check/answer/request.hpp"
#include "check/common/files.hpp"
#include "check/common/json.hpp"
#include "check/common/report.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. A
// line that ends in "\r\n" therefore leaves no "\r" on its last word.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The words of a line up to a word that begins with "#".
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    while (at < line.size() && is_space(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !is_space(line[end])) ++end;
    // The word is empty only when nothing but spaces was left. A "#" counts only where a word
    // begins: "grant a#b c # note" gives the three words "grant", "a#b" and "c".
    if (end == at || line[at] == '#') break;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

// Cuts the text at each "\n" and sorts every line into `lines` or `errors`. The words are views
// into `text`, so they are copied into strings before they are kept.
expectations_file parse_expectations(std::string_view text) {
  expectations_file file;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline is read like the others; `at` then moves past the size and
    // ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string_view> words = words_of(text.substr(at, end - at));
    // Counted before blank lines are skipped, so the numbers match those an editor shows.
    ++number;
    at = end + 1;
    if (words.empty()) continue;
    // A line of another shape does not stop the parse. The lines after it are still read and later
    // checked.
    if (words.size() != 3 || (words[0] != "grant" && words[0] != "deny")) {
      file.errors.emplace_back(number, "a line holds \"grant KEY CLIENT\" or \"deny KEY CLIENT\"");
      continue;
    }
    file.lines.push_back(
        {number, words[0] == "grant", std::string(words[1]), std::string(words[2])});
  }
  return file;
}

namespace {

// The file's bytes, or an error.
bool read_file(const std::string& path, std::string& text, report& r) {
  file_fault fault;
  int fd = open_checked(path.c_str(), fault);
  // A descriptor can come back together with a fault, so both are tested, and an open one is
  // closed before leaving.
  if (fd < 0 || fault.error != 0) {
    r.error(path, 0,
            "cannot read the expectations (" + std::string(std::strerror(fault.error)) + ")");
    if (fd >= 0) close_fd(fd);
    return false;
  }
  in_stream in(fd);
  // The loop ends both at the end of the file and on a read error, and only failed() tells them
  // apart. After an error `text` may hold the first part of the file, so it is to be used only
  // when this returns true.
  for (; in.fill(); in.consume(in.available())) text.append(in.begin(), in.available());
  bool failed = in.failed();
  close_fd(fd);
  if (failed) r.error(path, 0, "cannot read the expectations to their end");
  return !failed;
}

// What the request program answers, in words.
std::string answer_text(const explanation& e) {
  if (e.page) return "the error page \"" + std::string(error_page_heading(*e.page)) + "\"";
  if (!e.special.empty()) return "no reply: " + e.special;
  return (e.decision == access_decision::granted ? "granted: " : "denied: ") + e.reason;
}

// An expectation holds only against a plain decision. When the answer is an error page or no
// reply, "deny" fails just as "grant" does, so a broken setup cannot pass for a denial.
bool holds(const expectation& x, const explanation& e) {
  if (e.page || !e.special.empty() || !e.decision) return false;
  return (*e.decision == access_decision::granted) == x.grant;
}

std::string expectation_text(const expectation& x) {
  return std::string(x.grant ? "grant " : "deny ") + shown(x.key) + " " + shown(x.client);
}

void expectation_json(json_writer& json, const expectation& x, const explanation& e) {
  json.begin_object();
  json.key("line").number(x.line).key("expect").string(x.grant ? "grant" : "deny");
  json.key("key").string(x.key).key("client").string(x.client);
  json.key("holds").boolean(holds(x, e));
  json.key("answer").string(answer_text(e));
  // Without a rule there is no users file to name, so the field is written without a value.
  json.key("users_file")
      .optional_string(e.rule_number != 0 ? std::optional(buffer_text(e.users)) : std::nullopt);
  json.key("pattern").optional_string(
      e.pattern ? std::optional(head_text(e.pattern->head.view(), e.pattern->size)) : std::nullopt);
  json.key("pattern_line")
      .optional_number(e.pattern ? std::optional<long long>(static_cast<long long>(e.pattern->line))
                                 : std::nullopt);
  json.end_object();
}

}  // namespace

namespace {

// The run over one file of expectations. A copy of a site whose files lie
// outside it is not tried honestly: its expectations never pass.
struct expect_run {
  const options& o;
  report& r;
  std::optional<outside_candidate> outside;  // set at the first request

  void warn_outside(const explanation& e) {
    // Made from the first answer, because only an answer tells whether the home was accepted or
    // could not be read. Later answers use the same object, so what it has gathered lasts over the
    // run.
    if (!outside) outside.emplace(o, !e.home_accepted && !e.home_unreadable, "expect");
    warn_outside_road(*outside, e, r);
  }
  // Errors outrank failures: a run with one bad line and two failing expectations ends with
  // status_errors. A file found outside the copy gives status_warnings even when no expectation
  // failed.
  int status(std::size_t failed) const {
    if (r.errors() > 0) return status_errors;
    return failed > 0 || (outside && outside->any()) ? status_warnings : status_clean;
  }
};

// Decides each expectation; shows each that fails (or, for JSON, each);
// gives how many fail.
std::size_t check_expectations(expect_run& run, const std::string& path,
                               const expectations_file& file, json_writer* json, out_stream& out) {
  std::size_t failed = 0;
  for (const expectation& x : file.lines) {
    explanation e = explain_request(x.key, x.client, run.o.home, run.o.homes_file);
    run.warn_outside(e);
    bool held = holds(x, e);
    failed += held ? 0 : 1;
    // The JSON form takes every expectation, held or not, while the text form shows only those
    // that fail. The count returned is the same for both.
    if (json != nullptr) {
      expectation_json(*json, x, e);
      json->drain(out);
    } else if (!held) {
      out.put(shown(path) + ":" + std::to_string(x.line) + ": " + expectation_text(x) +
              " fails: " + answer_text(e) + "\n");
    }
  }
  return failed;
}

}  // namespace

int run_expect_command(const options& o, out_stream& out, out_stream& err) {
  report r(o.allowed, o.json ? nullptr : &err);
  expect_run run{o, r, std::nullopt};
  const std::string& path = o.operands[0];
  std::string text;
  expectations_file file;
  // When the file cannot be read, `file` stays empty. The run then reports no expectations and
  // none failing, and the error in `r` sets the status.
  if (read_file(path, text, r)) file = parse_expectations(text);
  // Reported before the checks, so that these errors already count when run.status() is asked.
  for (const auto& [line, why] : file.errors) r.error(path, line, why);
  if (!o.json) {
    std::size_t failed = check_expectations(run, path, file, nullptr, out);
    out.put(counted(file.lines.size(), "expectation") + ", " + std::to_string(failed) +
            " failing\n");
    return run.status(failed);
  }
  json_writer json;
  json.begin_object().key("expectations_file").string(path).key("expectations").begin_array();
  std::size_t failed = check_expectations(run, path, file, &json, out);
  json.end_array().key("failing").number(failed);
  // Taken after the checks, which may add warnings about files outside, and before the
  // diagnostics, which carry the status. The same value is returned, so the document and the exit
  // status agree.
  int status = run.status(failed);
  write_diagnostics_json(json, r, status);
  json.end_object();
  out.put(json.finish());
  return status;
}

}  // namespace kavrel::check
