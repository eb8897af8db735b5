/*
 * Runs a request through the program and holds its answer against the report kavrel-check gives as
 * text or JSON. The report is read by the lead words of its lines, so a change of its wording has
 * to be made here too. The expected reply is rebuilt from the page that the report names, and the
 * log line is compared with its date masked.
 */
#include "harness/told.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "harness/as_user.hpp"
#include "reply/reply.hpp"

namespace kavrel_test {

// Log lines count as equal when both are present or both absent and both or neither end in
// Granted", so answers logged at different times still match.
bool operator==(const answer& a, const answer& b) {
  return a.reply.out == b.reply.out && a.reply.status == b.reply.status &&
         a.log_line.empty() == b.log_line.empty() &&
         a.log_line.ends_with("Granted\"") == b.log_line.ends_with("Granted\"");
}

answer ask(const site& s, const std::string& key, const std::string& client, bool as_web_user) {
  std::size_t lines = s.log_lines().size();
  std::string body = "Home=" + s.dir() + "&Key=" + key;
  run_options request = s.request(body, {"REMOTE_HOST=" + client});
  answer a{as_web_user ? run_as_web_user(program_path(), request) : run_kavrel(request), ""};
  std::vector<std::string> after = s.log_lines();
  // The last line belongs to this request only if the log has grown, so nothing else may write to
  // the site's log meanwhile.
  if (after.size() > lines) a.log_line = after.back();
  return a;
}

// The date is the last field but one: "a", "b", "c" becomes "a", "<date>", "c". A line without two
// separators, such as an empty one, comes back unchanged.
std::string undated(const std::string& line) {
  std::size_t end = line.rfind("\", \"");
  std::size_t start = line.rfind("\", \"", end - 1);
  if (start == std::string::npos) return line;
  return line.substr(0, start + 4) + "<date>" + line.substr(end);
}

std::string line_after(const std::string& text, const std::string& lead) {
  std::size_t at = text.find("\n" + lead);
  if (at == std::string::npos) return "";
  // Skips the newline and the lead. Callers put a newline before their text so that its first line
  // can match too.
  at += 1 + lead.size();
  return text.substr(at, text.find('\n', at) - at);
}

std::string told_log_line(const std::string& out) {
  std::string line = line_after("\n" + out, "log line: ");
  return line.starts_with("none: ") ? "" : line;
}

std::string told_error_reply(const std::string& reply) {
  // 16 is the length of the lead up to and including the opening quote of the heading.
  std::string heading = reply.substr(16, reply.find('"', 16) - 16);
  std::size_t at = reply.find("\" for '");
  std::string value =
      at == std::string::npos ? "" : reply.substr(at + 7, reply.find('\'', at + 7) - at - 7);
  for (int p = 0; p <= static_cast<int>(page::missing_not_ok_file); ++p) {
    if (kavrel::error_page_heading(static_cast<page>(p)) == heading) {
      return error_reply(static_cast<page>(p), value);
    }
  }
  // Matches no real reply, so the comparison fails and shows the unknown heading.
  return "no page is headed '" + heading + "'";
}

void expect_told(const std::string& out, const answer& a, const std::string& context) {
  std::string reply = line_after("\n" + out, "reply: ");
  if (reply.starts_with("the error page \"")) {
    EXPECT_EQ(a.reply.out, told_error_reply(reply)) << context;
    EXPECT_EQ(a.reply.status, 255) << context;
    EXPECT_EQ(a.log_line, "") << context;
    return;
  }
  ASSERT_TRUE(reply.starts_with("the OK page ") || reply.starts_with("the NOT OK page "))
      << context;
  std::string named = reply.substr(reply.find("page ") + 5);
  bool unreadable = named.find(", which cannot be read") != std::string::npos;
  named = named.substr(0, named.find(", which cannot be read"));
  // A page that cannot be read leaves the header alone, with status 255, yet the log line is still
  // compared.
  EXPECT_EQ(a.reply.out, header() + (unreadable ? "" : read_file(named))) << context;
  EXPECT_EQ(a.reply.status, unreadable ? 255 : 0) << context;
  EXPECT_EQ(undated(a.log_line), told_log_line(out)) << context;
}

void expect_json_as_text(const std::string& text, const std::string& json,
                         const std::string& context) {
  std::string reply = line_after("\n" + text, "reply: ");
  bool error = reply.starts_with("the error page \"");
  std::string both = context + "\n" + text + json;
  // Each check pairs the absence of an empty value in the JSON with the presence of its
  // counterpart in the text.
  EXPECT_EQ(json.find("\"error_page\": null") == std::string::npos, error) << both;
  if (error) {
    std::string heading = reply.substr(16, reply.find('"', 16) - 16);
    EXPECT_NE(json.find("\"heading\": \"" + heading + "\""), std::string::npos) << both;
  }
  bool decided = text.find("\ndecision: ") != std::string::npos;
  EXPECT_EQ(json.find("\"decision\": null") == std::string::npos, decided) << both;
  EXPECT_EQ(json.find("\"reason\": \"\"") == std::string::npos, decided) << both;
  EXPECT_EQ(json.find("\"log_line\": null") == std::string::npos, !told_log_line(text).empty())
      << both;
  EXPECT_EQ(json.find("\"special_file\": null") == std::string::npos, reply.starts_with("none: "))
      << both;
}

std::vector<std::string> files_of_rule(const site& s, const std::string& key) {
  std::string rules = "\n" + s.read(start_up);
  // The key must have a rule in the file. With "k a b c" the rest is "a b c", giving three files.
  std::size_t at = rules.find("\n" + key + " ");
  std::string line =
      rules.substr(at + key.size() + 2, rules.find('\n', at + 1) - at - key.size() - 2);
  std::vector<std::string> files;
  for (std::size_t from = 0, end; from <= line.size(); from = end + 1) {
    end = std::min(line.find(' ', from), line.size());
    files.push_back(line.substr(from, end - from));
  }
  return files;
}

}  // namespace kavrel_test
