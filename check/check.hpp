// kavrel-check: every function and type its sources share, grouped by
// the file that defines them.
#pragma once

#include <sys/types.h>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "access/access_log.hpp"
#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "base/rooms.hpp"
#include "base/streams.hpp"
#include "reply/reply.hpp"

namespace kavrel::check {

// --------------------------------------------------------------------------
// json.cpp: the JSON writer of --json

// Writes one JSON value, members and elements each on a line of their own.
// Text that is valid UTF-8 is written as itself; every other byte is
// written as the lone surrogate U+DC80 to U+DCFF of the same low byte
// ("\udce9" for 0xE9), so every text reads back whole and without doubt.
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

  // Moves what is written so far to `out`, so that a long document never
  // piles up.
  void drain(out_stream& out);
  // The document (what is not drained yet), ended by a line feed.
  std::string finish();

  json_writer() = default;
  json_writer(const json_writer&) = delete;
  json_writer& operator=(const json_writer&) = delete;
  // A document drained in part and never finished (a failure part-way, out
  // of memory) is ended validly here: every open value closed, and
  // "failure" the last member of the outermost object, so that what is
  // written is never cut.
  ~json_writer();

 private:
  void begin_value();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> empty_;    // for each open container: nothing in it yet
  std::vector<char> closers_;  // for each open container: its closing bracket
  out_stream* drained_to_ = nullptr;
  bool finished_ = false;
  bool after_key_ = false;
};

// --------------------------------------------------------------------------
// report.cpp: the warning codes, the report and how texts are shown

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
};
inline constexpr std::size_t warning_code_count =
    static_cast<std::size_t>(warning_code::unselectable_rule) + 1;

struct warning_info {
  warning_code code;
  std::string_view name;     // as shown and as -Wno-CODE names it
  std::string_view summary;  // for --help and the man page
};

extern const std::array<warning_info, warning_code_count> warning_codes;

std::string_view code_name(warning_code code);
std::optional<warning_code> code_named(std::string_view name);

enum class severity { note, warning, error };

struct diagnostic {
  severity level;
  std::optional<warning_code> code;
  std::string file;
  std::size_t line;  // 0 when the message is about the whole file
  std::string text;
};

// Exit statuses: 0 clean, 1 warnings only, 2 errors (and a wrong command
// line).
inline constexpr int status_clean = 0;
inline constexpr int status_warnings = 1;
inline constexpr int status_errors = 2;

// The warnings silenced by -Wno-CODE or --allow CODE.
using allowed_codes = std::array<bool, warning_codes.size()>;

// The errors, warnings and notes of a run, in the order they were found,
// each as "FILE:LINE: warning: TEXT [CODE]". Each is written at once to the stream given (so that
// nothing piles up), or kept for a JSON document when there is none. Silenced warnings are neither
// shown nor counted.
class report {
 public:
  report(const allowed_codes& allowed, out_stream* shown_to)
      : allowed_(allowed), shown_to_(shown_to) {}

  void error(std::string_view file, std::size_t line, std::string_view text);
  void warning(warning_code code, std::string_view file, std::size_t line, std::string_view text);
  // Notes are shown but never change the exit status.
  void note(warning_code code, std::string_view file, std::size_t line, std::string_view text);

  const std::vector<diagnostic>& kept() const { return kept_; }
  std::size_t errors() const { return counts_[2]; }
  std::size_t warnings() const { return counts_[1]; }
  int status() const;

 private:
  void add(severity level, std::optional<warning_code> code, std::string_view file,
           std::size_t line, std::string_view text);

  const allowed_codes& allowed_;
  out_stream* shown_to_;
  std::vector<diagnostic> kept_;
  std::size_t counts_[3] = {};
  std::string last_file_, last_file_shown_;
};

// "1 error, 2 warnings".
std::string counts_text(const report& r);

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

// The first `room` bytes of a token of `size` bytes, with the over-long
// mark when they are not all of it.
std::string head_text(std::string_view head, std::size_t size);

// "\xNN" and the like: `lead` and the byte as two lower-case hex digits.
void append_hex_escape(std::string& out, std::string_view lead, unsigned char byte);

// The value of a lower-case hex digit, or -1.
int hex_digit_value(char c);

// The length of the valid UTF-8 sequence at the front of `text`, which is
// not empty: 1 for an ASCII byte, 0 where no valid sequence begins.
std::size_t utf8_sequence(std::string_view text);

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

// "1 warning", "2 warnings".
std::string counted(std::size_t count, std::string_view thing);

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

// The members "messages", "errors", "warnings" and "status" of the object
// being written; the status is the report's unless given.
void write_diagnostics_json(json_writer& json, const report& r,
                            std::optional<int> status = std::nullopt);

// --------------------------------------------------------------------------
// dates.cpp: dates that exist

// Whether the day exists in the proleptic Gregorian calendar.
bool is_calendar_date(int year, int month, int day);

// Whether the text is an ISO 8601 date of --since (is_iso_date) that names
// a moment that exists: "2026-13-45" and "T25:99" do not.
bool is_possible_iso_date(std::string_view text);

// --------------------------------------------------------------------------
// main.cpp: the command line and main

enum class command { check, explain, log, replay, help, version };

struct options {
  command what = command::check;
  bool json = false;
  std::optional<std::string> home;     // --home DIR
  std::string homes_file;              // --homes-file FILE, or the built-in one
  std::optional<std::string> as_user;  // --as USER
  std::optional<std::string> since;    // --since DATE (replay)
  std::optional<std::string> html;     // --html FILE (log)
  // --map LIVE=CANDIDATE: files under LIVE are read under CANDIDATE
  std::optional<std::pair<std::string, std::string>> map;
  bool patterns = false;    // --patterns (log)
  allowed_codes allowed{};  // -Wno-CODE, --allow CODE
  std::vector<std::string> operands;
};

// The version text of kavrel-check: that of the request program.
std::string version_text();

// --------------------------------------------------------------------------
// files.cpp: the file-opening policy: files are opened as the request
// program opens them; what would block or never end is refused

// kavrel-check reads at most this much of a configuration file; a longer
// one (or an endless one) is an error and is not checked.
inline constexpr std::int64_t max_config_bytes = 64 << 20;

// What opening a file met, before any byte is read.
struct file_fault {
  int error = 0;          // errno of the open or the first read
  bool opened = false;    // the request program's open works (a directory opens)
  std::string_view kind;  // set when not opened for what the file is: "a FIFO", ...
  bool too_long = false;  // over max_config_bytes
  std::int64_t size = 0;  // of a regular file
};

// --map LIVE=CANDIDATE: while the map is followed, a path under LIVE (LIVE
// itself, or below it) is read under CANDIDATE instead; every file of
// kavrel-check and of the core's opens goes through it.
void set_path_map(const std::string& live, const std::string& candidate);
void follow_path_map(bool followed);
bool path_map_followed();
std::string mapped_path(std::string_view path);
// "files under 'LIVE' read from 'CANDIDATE'".
std::string map_text();

// Opens a file as the request program does, unless the request program
// would wait on it (a FIFO, a device whose reads wait) or read it without
// end (a device that yields bytes, such as /dev/zero), or it is longer
// than max_bytes: -1 then, and `fault` says why. A device that ends at
// once (/dev/null) is an empty file, as the request program reads it.
int open_checked(const char* path, file_fault& fault, std::int64_t max_bytes = max_config_bytes);

// Whether the fault is a file kavrel-check does not open or read because
// the request program would wait on it or read it without end.
bool is_refusal(const file_fault& fault);

// The open of the core's system call seam in kavrel-check: files open as
// for open_checked, so that the core's lookup and matching never wait or
// read without end; each file refused so (ENXIO) is added to
// refused_files().
int guarded_open(const char* path, int flags, mode_t mode);

struct refused_file {
  std::string path;  // as the core gave it
  std::string_view kind;
};

// The files the core's opens were refused, in order, until cleared.
std::vector<refused_file>& refused_files();

// Whether opening and reading the first byte of the file works, as a page
// is sent; once for each file.
file_fault probe_file(const path_text& path);

// What sending a page file gives, read to its end as send_page_file reads
// it.
struct page_facts {
  file_fault fault;
  std::uint64_t size = 0;  // of the bytes sent
  std::uint64_t hash = 0;  // of the bytes sent
  int read_error = 0;      // of a read that failed part-way: the reply ends there, status 255
};

// The page read once for each file (the map followed or not).
const page_facts& read_page(const path_text& path);

// Why a configuration file over max_config_bytes, or one that grows past
// it while it is read, is not checked; `role` as "users file".
std::string too_long_text(std::string_view role, const file_fault& fault);

// What the request program does with a file that is not a regular file,
// in the role given ("users file", "start-up file", "OK page", ...).
std::string special_file_text(std::string_view kind, std::string_view role);

// Reads the tokens of a file, calling `take` with each token (up to its
// first zero byte, the first `head_room` bytes at most), its full size and
// its line. The result tells a failed open or read.
file_fault read_tokens(
    const char* path, std::size_t head_room,
    const std::function<void(std::string_view head, std::size_t size, std::size_t line)>& take);

// --------------------------------------------------------------------------
// config.cpp: the accepted homes; the start-up file; comment-like tokens

// What the request program makes of the home: accepted, not accepted (the
// homes file lists it not, or is missing), or unreadable (the request ends
// at "Missing start-up file"); a homes file that would block is not opened.
home_answer home_lookup(const std::string& home, const char* homes_file);

// Whether home_lookup() accepts the home.
bool home_is_accepted(const std::string& home, const char* homes_file);

struct home_facts {
  std::optional<std::string> home;  // the home being checked, if any
  bool accepted = false;
};

// Reports the entries of the accepted homes file that are never accepted,
// relative, comment-like, repeated or not a folder, and a home that is
// given but not accepted.
home_facts check_accepted_homes(const std::optional<std::string>& home, const char* homes_file,
                                report& r);

// Whether the token begins like a comment in other files: '#', ';' or '//'.
bool looks_like_comment(std::string_view token);

// Tokens held by their first bytes, in one arena.
class token_list {
 public:
  struct token {
    std::uint32_t at;    // of the head in the arena
    std::uint32_t kept;  // bytes of the head
    std::uint64_t size;  // of the whole token
    std::uint32_t line;
  };

  void add(std::string_view head, std::size_t size, std::size_t line);
  std::size_t count() const { return tokens_.size(); }
  const token& operator[](std::size_t i) const { return tokens_[i]; }
  std::string_view head(std::size_t i) const {
    return std::string_view(arena_).substr(tokens_[i].at, tokens_[i].kept);
  }
  // The head, with the over-long mark when it is not the whole token.
  std::string text(std::size_t i) const { return head_text(head(i), tokens_[i].size); }

 private:
  std::string arena_;
  std::vector<token> tokens_;
};

// What an administrator may have meant as a comment: from the first
// comment-like token of a line to the last token of that line.
struct token_run {
  std::size_t first;  // index into the token list
  std::size_t count;
};

std::vector<token_run> comment_runs(const token_list& tokens);

// The run's tokens joined by spaces, quoted.
std::string run_text(const token_list& tokens, const token_run& run);

// The page a request gets when path field `field` cannot be opened.
error_page page_of_field(rule_field field);

// A rule of the start-up file: its fields are tokens of the file's list.
struct rule_entry {
  std::size_t number = 0;       // from 1, in the order of the file
  std::size_t first_token = 0;  // the key
  int fields = rule_field_count;
  std::size_t repeats_rule = 0;  // the earlier rule with the same key; 0 when none
  bool key_overlong = false;
  bool key_empty = false;  // it begins with a zero byte

  // Whether some request can select the rule.
  bool used() const { return !key_overlong && !key_empty && repeats_rule == 0; }
  // The rule whose group supplied the field; 0 when none did.
  std::size_t source_of(rule_field field) const {
    return field_index(field) < fields ? number : number - 1;
  }
};

struct start_up_file {
  bool readable = false;
  token_list tokens;  // every token, in order
  std::vector<rule_entry> rules;
  std::vector<token_run> comments;  // comment-like runs among the tokens

  // The token that holds the field of the rule (from the rule before for a
  // field the last group lacks); none for a field no group supplied.
  std::optional<std::size_t> token_of(const rule_entry& rule, rule_field field) const;
  std::string field_text(const rule_entry& rule, rule_field field) const;
  // The field as the request program holds it: over-long when cut.
  path_text path(const rule_entry& rule, rule_field field) const;
  std::size_t line_of(const rule_entry& rule, rule_field field) const;
  std::size_t rule_of_token(std::size_t token) const;
};

// Reads the file at `path`, whose full text has `full_size` bytes, and
// reports a file that cannot be opened or read, or that holds no rule.
start_up_file read_start_up_file(const path_text& path, std::size_t full_size, report& r);

// Reports the traps of one rule: comment-like tokens that begin in it, an
// over-long key or path, a key that an earlier rule has, and an incomplete
// last group. `next_comment` walks the file's comment runs in order.
void report_rule_shape(const start_up_file& file, std::string_view file_name,
                       const rule_entry& rule, std::size_t& next_comment, report& r);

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

// For a pattern that reads as an IPv6 address or prefix not in the text
// form servers give (RFC 5952: lower case, no leading zeros, the longest
// run of zero groups compressed), that form; none otherwise.
std::optional<std::string> ipv6_server_form(std::string_view pattern);

// For each pattern, the first longer pattern that holds it, found in one
// pass over the patterns' texts through an Aho-Corasick automaton of them
// (not by comparing every pair). Patterns longer than `room` bytes are not
// sought, but are searched. `first_of`, when given, gets for each pattern
// the first pattern of the same text.
std::vector<std::optional<std::size_t>> containing_patterns(
    const token_list& patterns, std::size_t room, std::vector<std::size_t>* first_of = nullptr);

// --------------------------------------------------------------------------
// as_user.cpp: --as USER

// Whether the user (a name, or a uid such as 33) can read the accepted
// homes file, the start-up file and the files of the rules, and write the
// log (or create it in its folder), tried for real in a child that has
// taken on the user's identity. Without root rights the check cannot be
// made, and says so. When every file passes, a line that says so.
std::optional<std::string> check_as_user(const std::string& user, const std::string& homes_file,
                                         const path_text& start_up,
                                         const std::vector<std::string>& rule_files,
                                         const path_text& log, report& r);

// --------------------------------------------------------------------------
// candidate.cpp: a copy of a site tried without --map

// What a message is about: a file, and its line (0: the whole file).
struct place {
  std::string_view file;
  std::size_t line = 0;
};

// The files a command reads for a copy of a site (a home the homes file
// does not accept) given without --map: each that lies outside the copy
// is the live file itself, and is warned of once [outside-candidate], with
// the map that reads it from the copy.
class outside_candidate {
 public:
  // `reader` names the command in the warnings ("replay").
  outside_candidate(const options& o, bool candidate, std::string_view reader);
  // The file in `role` ("users file") of rule `rule` (0: of no rule),
  // named at `at`.
  void check(const path_text& path, std::string_view role, std::size_t rule, const place& at,
             report& r);
  // Whether a file was warned of.
  bool any() const { return !warned_.empty(); }

 private:
  std::string home_;
  std::string_view reader_;
  bool on_;
  std::unordered_set<std::string> warned_;
};

// --------------------------------------------------------------------------
// check_command.cpp: the default command
int run_check_command(const options& o, out_stream& out, out_stream& err);

// --------------------------------------------------------------------------
// explain.cpp: explain KEY CLIENT, and the decision of one request

// The road of one request, as the request program takes it.
struct explanation {
  std::string key;
  std::string client;
  std::optional<std::string> home;
  bool home_accepted = false;
  bool home_unreadable = false;  // the homes file cannot be read: the request ends there
  key_text form_key;
  identity_text identity;
  path_text start_up, log, users, ok_page, not_ok_page;
  std::optional<error_page> page;  // the error page that ends the request
  std::string page_value;
  std::size_t rule_number = 0;  // 0 until a rule is selected
  std::size_t rule_line = 0;
  std::optional<access_decision> decision;
  std::optional<granting_pattern> pattern;     // the pattern that grants
  std::string reason;                          // the decision, in words
  int page_error = 0;                          // of reading the page the decision chooses
  std::uint64_t page_size = 0, page_hash = 0;  // of the bytes of the page sent
  std::string special;  // a file the request program would wait on or read without end, in words

  rule_paths paths() { return {start_up, log, users, ok_page, not_ok_page}; }
  const path_text& path(rule_field field) const;
  // The page the decision sends.
  const path_text& page_path() const;
};

class start_up_indexes;

// The first half of a request with `key` that names the home: the lookup
// of its rule and the opening of the rule's files, as the request program
// does them with the home when the homes file accepts it, or always when
// `home_trusted` (a copy of a site with its candidate changes). The rule
// is found through the start-up file's index when `indexes` are
// given (the file read once), as the core's lookup finds it; else by the
// core's lookup.
explanation look_up_request(const std::string& key, const std::optional<std::string>& home,
                            const std::string& homes_file, bool home_trusted = false,
                            start_up_indexes* indexes = nullptr);

class pattern_index;

// The second half: the decision for `client` and the page it sends, when
// the lookup let the request go on. The users file is matched through its
// `index` when one is given (built from the same file, read whole), which
// decides as the core's matching does; else by the core's matching.
void decide_request(explanation& e, const std::string& client,
                    const pattern_index* index = nullptr);

// The log line of the decision as the request program puts it together,
// with "<date>" for the date and without its line feed.
std::string log_line_text(const explanation& e);

// Decides a request with `key` from `client`: look_up_request, then
// decide_request.
explanation explain_request(const std::string& key, const std::string& client,
                            const std::optional<std::string>& home, const std::string& homes_file,
                            bool home_trusted = false);

// Status 0 when the request is granted, 1 when denied, 2 when it ends
// with an error page.
// With --as, errors for the files the user cannot read or write.
int run_explain_command(const options& o, out_stream& out, out_stream& err);

// --------------------------------------------------------------------------
// log.cpp: the access log, its summary and its page

// The longest line the log reader takes whole: the longest line the
// request program writes, its escapes counted in.
inline constexpr std::size_t longest_log_line = log_line_room;

struct log_entry {
  std::string key;  // escapes read back
  std::string client;
  std::string_view date;
  bool granted = false;
};

// Takes apart a line without its line feed, reading back the "\xNN" escapes
// that the program writes in the key and the client. Returns why the line is not
// in the log's format, or an empty text when `entry` holds its fields.
std::string_view parse_log_line(std::string_view line, log_entry& entry);

// A date of the log's form in ISO 8601 local time, "1998-04-07T08:05:09",
// which also orders dates by time; none for a text not in that form and
// for the date written when the clock gave none.
std::optional<std::string> date_order(std::string_view date);

// Whether the text is an ISO 8601 date, with or without a time of day
// ("2026-12-21", "2026-12-21T08:30", "2026-12-21T08:30:00").
bool is_iso_date(std::string_view text);

// Reads the log line by line, calling `take` for each line in the format
// and reporting the others (the first ten one by one). The count of lines
// not in the format; none when it cannot be opened.
std::optional<std::size_t> read_log(const std::string& file, report& r,
                                    const std::function<void(const log_entry&)>& take);

// The log of a home: its location below the accepted home, or the default.
std::string log_of_home(const options& o);

// log [FILE]; with --html, also a page of the log: a chart of granted and
// denied requests per hour or per day, the requests by key and the clients
// denied most.
int run_log_command(const options& o, out_stream& out, out_stream& err);

// --------------------------------------------------------------------------
// replay.cpp: replay [LOG]: the decisions that the configuration of now
// would change
int run_replay_command(const options& o, out_stream& out, out_stream& err);

}  // namespace kavrel::check
