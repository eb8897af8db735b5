/*
 * Warns about patterns in a users file that grant more than they seem to. check_users_file reads
 * all patterns first, since each is compared with the whole list, then walks them in file order
 * and reports the traps of each. For numeric patterns, longer_number_example builds an address
 * that shows the effect, filling open parts from a fixed address and confirming the result with
 * pattern_matches.
 */
#include "check/check.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "access/host_match.hpp"
#include "access/rule_lookup.hpp"
#include "access/tokens.hpp"
#include "base/sys.hpp"

namespace kavrel::check {

namespace {

// The patterns of the file, or false when it cannot be read to its end.
bool read_patterns(const path_text& path, std::vector<placed_token>& patterns) {
  int fd = open_path(path);
  if (fd < 0) return false;
  bool failed;
  {
    in_stream in(fd);
    token_reader tokens(in, line_counting::on);
    // A pattern longer than any identity is kept as its head and the
    // over-long mark, as the request program keeps no more of it.
    identity_text head;
    while (tokens.next()) {
      std::size_t line = tokens.line();
      read_token_text(tokens, head);
      patterns.push_back({buffer_text(head), line});
    }
    // The end of the loop only says that no further token came, so the stream is asked whether the
    // list is whole.
    failed = in.failed();
  }
  close_fd(fd);
  return !failed;
}

void report_comment_run(const std::string& file, const std::vector<placed_token>& patterns,
                        const token_run& run, report& r) {
  r.warning(
      file, patterns[run.first].line,
      run_text(patterns, run) + " looks like a comment, but users files have no comments: " +
          (run.count == 1 ? std::string("it is a host pattern")
                          : "its " + std::to_string(run.count) + " tokens are host patterns"));
}

// The first other pattern that holds pattern i and is longer, or that
// repeats it earlier in the file.
void report_containment(const std::string& file, const std::vector<placed_token>& patterns,
                        std::size_t i, report& r) {
  const placed_token& p = patterns[i];
  for (std::size_t j = 0; j < i; ++j) {
    if (patterns[j].text != p.text) continue;
    r.warning(file, p.line,
              "pattern " + quoted(p.text) + " repeats the pattern of line " +
                  std::to_string(patterns[j].line));
    return;
  }
  for (const placed_token& q : patterns) {
    // Only a strictly longer pattern counts, which also keeps a pattern from being held against
    // itself. The warning falls on the shorter one: "example" already matches wherever
    // "lab.example" does.
    if (q.text.size() <= p.text.size() || find_substring(q.text, p.text) < 0) continue;
    r.warning(file, p.line,
              "pattern " + quoted(p.text) + " is contained in pattern " + quoted(q.text) +
                  " (line " + std::to_string(q.line) +
                  "): it grants every client whose name or address holds " + quoted(q.text) +
                  ", and more");
    return;
  }
}

void report_pattern(const std::string& file, const std::vector<placed_token>& patterns,
                    std::size_t i, report& r) {
  const placed_token& p = patterns[i];
  if (p.text.size() <= 2) {
    r.warning(file, p.line,
              "pattern " + quoted(p.text) + " has only " + counted(p.text.size(), "character") +
                  ": it grants every client whose name or address holds it");
  }
  if (std::optional<std::string> example = longer_number_example(p.text)) {
    r.warning(file, p.line,
              "numeric pattern " + quoted(p.text) +
                  " also matches inside longer numbers: it grants " + *example);
  }
  report_containment(file, patterns, i, r);
}

}  // namespace

users_file_facts check_users_file(const path_text& path, report& r) {
  users_file_facts facts;
  std::vector<placed_token> patterns;
  if (!read_patterns(path, patterns)) return facts;
  facts.readable = true;
  facts.patterns = patterns.size();
  std::string file = buffer_text(path);
  if (patterns.empty()) {
    r.warning(file, 0, "the users file holds no pattern: it denies everyone");
    return facts;
  }
  std::vector<token_run> runs = comment_runs(patterns);
  std::size_t next_run = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // A single comparison is enough only while the runs come in file order; the warning for a run
    // then stands before those of its tokens.
    if (next_run < runs.size() && runs[next_run].first == i) {
      report_comment_run(file, patterns, runs[next_run++], r);
    }
    report_pattern(file, patterns, i, r);
  }
  return facts;
}

namespace {

constexpr std::size_t address_parts = 4;
// Numbers for the parts of the example that the pattern leaves open.
constexpr std::string_view filler[address_parts] = {"10", "1", "2", "5"};

// text must hold digits only, as stoi throws on a text that starts with none; the limit of three
// also keeps it in range. "0" is an octet, but "05" is not.
bool is_octet(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  return std::stoi(std::string(text)) <= 255;
}

// Keeps empty parts, so a dot at either end shows: ".5" gives an empty part and "5".
std::vector<std::string> split_at_dots(std::string_view pattern) {
  std::vector<std::string> parts(1);
  for (char c : pattern) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The first number made of a digit and then `digits` that is an octet.
std::optional<std::string> with_digit_before(const std::string& digits) {
  for (char d = '1'; d <= '9'; ++d) {
    std::string number = d + digits;
    if (is_octet(number)) return number;
  }
  return std::nullopt;
}

// The first number made of `digits` and then a digit that is an octet.
std::optional<std::string> with_digit_after(const std::string& digits) {
  for (char d = '0'; d <= '9'; ++d) {
    std::string number = digits + d;
    if (is_octet(number)) return number;
  }
  return std::nullopt;
}

}  // namespace

// The digit is asked for separately because all_of also accepts an empty text and one made of dots
// alone.
bool is_numeric_pattern(std::string_view pattern) {
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
         pattern.find_first_of("0123456789") != std::string_view::npos;
}

// Only the outer parts of a pattern can be pieces of longer numbers, so a digit is added before
// the first or, failing that, after the last. For "192.168.1" no digit fits before 192, but 1
// grows to 10; the open fourth part takes 5 from filler, giving 192.168.10.5.
std::optional<std::string> longer_number_example(std::string_view pattern) {
  if (!is_numeric_pattern(pattern)) return std::nullopt;
  std::vector<std::string> parts = split_at_dots(pattern);
  if (parts.size() > address_parts) return std::nullopt;
  // Each inner part stands for a whole number of the address.
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    if (!is_octet(parts[i])) return std::nullopt;
  }
  std::optional<std::string> first, last;
  if (!parts.front().empty()) first = with_digit_before(parts.front());
  if (!first && !parts.back().empty()) last = with_digit_after(parts.back());
  if (!first && !last) return std::nullopt;
  std::vector<std::string> address(filler, filler + address_parts);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) address[i] = parts[i];
  }
  if (first) address.front() = *first;
  if (last) address[parts.size() - 1] = *last;
  for (const std::string& part : address) {
    // Catches an outer part that is no octet itself: in "10.999" the front grows to 110, but 999
    // fits no address.
    if (!is_octet(part)) return std::nullopt;
  }
  std::string example = address[0] + '.' + address[1] + '.' + address[2] + '.' + address[3];
  if (!pattern_matches(example, pattern)) return std::nullopt;
  return example;
}

}  // namespace kavrel::check
