// The log command of kavrel-check on an access log: read as text and as
// JSON, the JSON read back by a strict parser and its counts held against
// the lines; every line that parse_log_line takes apart is its fields put
// together again.
//
// Input: the access log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "check/common/options.hpp"
#include "check/common/texts.hpp"
#include "check/log/entry.hpp"
#include "check/log/log_command.hpp"
#include "check_support.hpp"
#include "fuzz_support.hpp"

namespace {

using kavrel_fuzz::json_value;
using kavrel_fuzz::read_json;
using kavrel_fuzz::require;
namespace check = kavrel::check;

// Cuts the log at each line feed, which the lines leave out; an empty line stays as an empty view.
// What follows the last line feed goes to `unended`: "a\nb" gives the one line "a" and leaves "b".
// The views point into the log, whose bytes must outlive them.
std::vector<std::string_view> lines_of(std::string_view log, std::string_view& unended) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = log.find('\n')) != std::string_view::npos;) {
    lines.push_back(log.substr(0, end));
    log.remove_prefix(end + 1);
  }
  unended = log;
  return lines;
}

// A member that is missing or not a number fails the check, and the dereference at the end relies
// on that.
long long number_member(const json_value& doc, std::string_view name) {
  const json_value* v = doc.member(name);
  require(v != nullptr && v->type == json_value::kind::number, "the summary holds its counts");
  return v->number;
}

// A field as the request program writes it: the control bytes 0x01 to
// 0x1F and 0x7F as "\xNN".
std::string escaped_field(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // A tab becomes \x09, while a zero byte, a backslash and bytes from 0x80 up stay as they are.
    if ((byte >= 0x01 && byte < 0x20) || byte == 0x7F) {
      check::append_hex_escape(escaped, "\\x", byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void check_log_line_fields(std::string_view line) {
  check::log_entry entry;
  // An empty result means the line was parsed; for a refused line there are no fields to hold.
  if (!check::parse_log_line(line, entry).empty()) return;
  std::string whole = "\"" + escaped_field(entry.key) + "\", \"" + escaped_field(entry.client) +
                      "\", \"" + std::string(entry.date) +
                      (entry.granted ? "\", \"Access Granted\"" : "\", \"Access Denied\"");
  // The two parses are compared field by field, not the rebuilt text with the line, so a line may
  // spell a byte differently and still pass.
  check::log_entry again;
  require(check::parse_log_line(whole, again).empty() && again.key == entry.key &&
              again.client == entry.client && again.date == entry.date &&
              again.granted == entry.granted,
          "a line taken apart and put together again reads the same");
  require(!entry.key.empty() && entry.key.find_first_of(" \t\n\v\f\r") == std::string_view::npos,
          "a key of the log holds no white space");
  // A separator inside a field would let the same line be cut in more than one place.
  require(entry.key.find("\", \"") == std::string::npos &&
              entry.client.find("\", \"") == std::string::npos,
          "no field of a line in the format holds the separator");
}

struct command_output {
  std::string out;
  std::string err;
  int status;
};

// The log command, its standard output and error caught in files.
command_output run_log_command(const check::options& o) {
  // The files are declared before the streams, so they are destroyed after them and the
  // descriptors outlast their users.
  kavrel_fuzz::memory_file out_file;
  kavrel_fuzz::memory_file err_file;
  auto out = std::make_unique<kavrel::out_stream>(out_file.fd());
  auto err = std::make_unique<kavrel::out_stream>(err_file.fd());
  int status = check::run_log_command(o, *out, *err);
  // Bytes still held in a stream's buffer would be missing from the contents read below.
  out->flush();
  err->flush();
  return {out_file.contents(), err_file.contents(), status};
}

void check_log(std::string_view log) {
  kavrel_fuzz::memory_file file(log);
  check::options o;
  o.what = check::command::log;
  o.operands = {file.path()};
  command_output text = run_log_command(o);
  // The second run differs from the first in this option alone, so the two statuses can be
  // compared.
  o.json = true;
  command_output json = run_log_command(o);
  require(json.status == text.status, "text and JSON end alike");
  std::optional<json_value> doc = read_json(json.out);
  require(doc.has_value() && json.out.ends_with("}\n"), "the JSON summary is one JSON document");

  std::string_view unended;
  std::vector<std::string_view> lines = lines_of(log, unended);
  long long granted = 0;
  long long denied = 0;
  // A last line without its line feed counts as not in the format, even if its text would parse.
  long long others = unended.empty() ? 0 : 1;
  for (std::string_view line : lines) {
    check_log_line_fields(line);
    check::log_entry entry;
    // The length is tested first: an over-long line counts among the others even where the parser
    // would accept it.
    bool in_format =
        line.size() <= check::longest_log_line && check::parse_log_line(line, entry).empty();
    (in_format ? (entry.granted ? granted : denied) : others) += 1;
  }
  // Requests leave out the lines not in the format: two granted lines, one denied and an unended
  // tail give 3 requests and 1 other line.
  require(number_member(*doc, "granted") == granted && number_member(*doc, "denied") == denied &&
              number_member(*doc, "requests") == granted + denied &&
              number_member(*doc, "lines_not_in_format") == others,
          "the summary counts the log's lines");
  require(json.status == (others > 0 ? check::status_warnings : check::status_clean),
          "the status tells whether every line is in the format");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavrel_fuzz::run_in_utc();
  check_log(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
