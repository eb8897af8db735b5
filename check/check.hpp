// kavrel-check: every function and type its sources share, grouped by
// the file that defines them.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "base/rooms.hpp"
#include "driver/reply.hpp"

namespace kavrel::check {

// --------------------------------------------------------------------------
// main.cpp: the command line and main
enum class command { check, explain, log, help };

struct options {
  command what = command::check;
  bool json = false;
  std::optional<std::string> home;  // --home DIR
  std::string homes_file;           // --homes-file FILE, or the built-in one
  std::vector<std::string> operands;
};

struct parsed_command_line {
  options opts;
  std::string error;  // not empty when the command line is wrong
};

parsed_command_line parse_command_line(int argc, char** argv, const char* built_in_homes_file);

std::string help_text(const char* built_in_homes_file);

// What a wrong command line gets on standard error.
std::string usage_error_text(const std::string& error);

struct command_output {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = 0;
};

// --------------------------------------------------------------------------
// report.cpp: the report, how texts are shown, and the JSON writer
// Bytes 0x20 to 0x7E unchanged except the backslash ("\\"); others "\xNN".
std::string shown(std::string_view text);

// shown() between single quotes, with a single quote inside as "\'".
std::string quoted(std::string_view text);

// The text a buffer holds, with the over-long mark behind a cut one.
template <std::size_t Room>
std::string buffer_text(const text_buffer<Room>& buffer) {
  std::string text(buffer.view());
  if (buffer.overlong()) text += overlong_mark;
  return text;
}

// "\xNN" and the like: `lead` and the byte as two lower-case hex digits.
void append_hex_escape(std::string& out, std::string_view lead, unsigned char byte);

// Field 0 of a rule is the key; fields 1 to 3 are the paths.
inline constexpr std::array<std::string_view, rule_field_count> field_names = {
    "key", "users file", "OK page", "NOT OK page"};
inline constexpr std::array<std::string_view, rule_field_count> json_field_names = {
    "key", "users_file", "ok_page", "not_ok_page"};

// "  users file:  ": the start of a listed field, the values in line.
std::string field_label(int field);

// The heading of an error page in double quotes.
std::string page_name(error_page page);

// "1 warning", "2 warnings".
std::string counted(std::size_t count, std::string_view thing);

// Writes one JSON value, members and elements each on a line of their own.
// Strings are byte strings: a byte above 0x7F is written as the code point
// of the same number (\u0080 to \u00ff), so every text comes back whole.
class json_writer {
 public:
  json_writer& begin_object();
  json_writer& end_object();
  json_writer& begin_array();
  json_writer& end_array();
  // The name of the next member of the open object.
  json_writer& key(std::string_view name);

  json_writer& string(std::string_view text);
  json_writer& number(long long value);
  template <std::integral Integer>
  json_writer& number(Integer value) {
    return number(static_cast<long long>(value));
  }
  json_writer& boolean(bool value);
  json_writer& null();
  json_writer& optional_string(const std::optional<std::string>& text);
  json_writer& optional_number(const std::optional<long long>& value);
  json_writer& optional_boolean(const std::optional<bool>& value);

  // The document, ended by a line feed.
  std::string finish();

 private:
  void begin_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> empty_;  // for each open container: nothing in it yet
  bool after_key_ = false;
};

enum class severity { warning, error };

struct diagnostic {
  severity level;
  std::string file;
  std::size_t line;  // 0 when the message is about the whole file
  std::string text;
};

// Exit statuses: 0 clean, 1 warnings only, 2 errors (and a wrong command
// line).
inline constexpr int status_clean = 0;
inline constexpr int status_warnings = 1;
inline constexpr int status_errors = 2;

class report {
 public:
  void warning(std::string_view file, std::size_t line, std::string text);
  void error(std::string_view file, std::size_t line, std::string text);

  const std::vector<diagnostic>& items() const { return items_; }
  std::size_t count(severity level) const;
  int status() const;

 private:
  std::vector<diagnostic> items_;
};

// One line for each diagnostic, in the order they were found.
std::string diagnostics_text(const report& r);

// "1 error, 2 warnings".
std::string counts_text(const report& r);

// The members "messages", "errors", "warnings" and "status" of the object
// being written.
void write_diagnostics_json(json_writer& json, const report& r);

// --------------------------------------------------------------------------
// config.cpp: the accepted homes, the start-up file, comment-like tokens and file probes
struct home_facts {
  std::optional<std::string> home;  // the home being checked, if any
  bool accepted = false;
};

// Reports each entry of the accepted homes file over 231 bytes, and a home that
// is given but not accepted.
home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r);

struct file_fault {
  bool opened = false;
  int error = 0;  // of the open, or of the first read; 0 when both work
};

file_fault probe_file(const path_text& path);

// A token and the line where it starts.
struct placed_token {
  std::string text;
  std::size_t line;
};

// Whether the token begins like a comment in other files: '#', ';' or '//'.
bool looks_like_comment(std::string_view token);

// What an administrator may have meant as a comment: from the first
// comment-like token of a line to the last token of that line.
struct token_run {
  std::size_t first;  // index into the token list
  std::size_t count;
};

std::vector<token_run> comment_runs(const std::vector<placed_token>& tokens);

// The run's tokens joined by spaces, quoted.
std::string run_text(const std::vector<placed_token>& tokens, const token_run& run);

// The page a request gets when path field `field` cannot be opened.
error_page page_of_field(int field);

struct rule_entry {
  int number = 0;  // from 1, in the order of the file
  key_text key;
  std::array<path_text, rule_field_count - 1> paths;
  std::array<rule_token, rule_field_count> tokens;  // where each field was read
  int fields = rule_field_count;                    // fields this group supplied
  int repeats_rule = 0;  // the earlier rule with the same key; 0 when none

  // Whether some request can select the rule.
  bool used() const { return !key.overlong() && repeats_rule == 0; }
  // The rule whose group supplied the field; 0 when none did.
  int source_of(int field) const { return field < fields ? number : number - 1; }
  const path_text& path(int field) const { return paths[field - 1]; }
};

struct start_up_file {
  bool readable = false;
  std::vector<rule_entry> rules;
  std::vector<placed_token> tokens;  // every token, in order
  std::vector<int> token_rule;       // the rule number of each token
  std::vector<token_run> comments;   // comment-like runs among the tokens
};

// Reads the file at `path`, whose full text has `full_size` bytes, and
// reports a file that cannot be opened or read, or that holds no rule.
start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r);

// Reports the traps of one rule: comment-like tokens that begin in it, an
// over-long key or path, a key that an earlier rule has, and an incomplete
// last group.
void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, report& r);

// --------------------------------------------------------------------------
// users.cpp: the users file and its patterns
struct users_file_facts {
  bool readable = false;
  std::size_t patterns = 0;
};

// Reads the users file as the matching does and reports its traps. A file
// that cannot be opened or read is left to the check of the rule's files.
users_file_facts check_users_file(const path_text& path, report& r);

// Whether the pattern holds only digits and dots, and a digit.
bool is_numeric_pattern(std::string_view pattern);

// An IPv4 address the pattern grants although a number of the address is
// longer than the pattern's number at that place: a digit before the
// pattern's first number, or after its last. None when no address can be
// had that way.
std::optional<std::string> longer_number_example(std::string_view pattern);

// --------------------------------------------------------------------------
// check_command.cpp: the default command
command_output run_check_command(const options& o);

// --------------------------------------------------------------------------
// explain.cpp: explain KEY CLIENT
// Status 0 when the request is granted, 1 when denied, 2 when it ends
// with an error page.
command_output run_explain_command(const options& o);

// --------------------------------------------------------------------------
// log.cpp: the access log
struct log_entry {
  std::string_view key;
  std::string_view client;
  std::string_view date;
  bool granted = false;
};

// Takes apart a line without its line feed. Returns why the line is not in
// the log's format, or an empty text when `entry` holds its fields.
std::string_view parse_log_line(std::string_view line, log_entry& entry);

// A text that orders dates of the log's form by time; none for a text not
// in that form and for the date written when the clock gave none.
std::optional<std::string> date_order(std::string_view date);

// Status 0 when every line is in the log's format, 1 when some are not, 2
// when the log cannot be read.
command_output run_log_command(const options& o);

}  // namespace kavrel::check
