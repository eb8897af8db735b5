/*
 * Works out in memory what one run gives back: its output, exit status and access log. run settles
 * the command line and passes a run without arguments to serve, which checks the request, the
 * start-up file, the rule and the rule's three files in turn and ends with an error page at the
 * first failure. Only after that is the client matched, the log line added and a page chosen.
 * Paths are looked up through name_in_site, so different spellings of a path meet at one map key.
 * The site itself stays unchanged; the new log exists only in the outcome.
 */
#include "request_model.hpp"

#include <cstdint>
#include <ctime>

#include "fuzz_support.hpp"
#include "reference_form.hpp"

namespace kavrel_fuzz::model {

namespace {

constexpr std::size_t key_room = 67;
constexpr std::size_t path_room = 255;
constexpr std::size_t identity_room = 255;
// An entry of 231 bytes and the 24 bytes of "/dormast/conf/kavrel.ini" come to exactly 255, which
// is path_room.
constexpr std::size_t home_entry_room = 231;
const std::string header = "Content-type: text/html\n\n";
const std::string log_name = "dormast/log/kavrel.log";

// What opening a path finds.
enum class found { nothing, file, directory };

found open_path(const site& s, std::string_view path) {
  std::optional<std::string> name = name_in_site(s.dir, path);
  // The limit applies to the path as written, not to the shorter name it resolves to.
  if (!name || path.size() > path_room) return found::nothing;
  if (s.dirs.count(*name) != 0) return found::directory;
  // A path that ends in "/" or "/." names a directory or nothing.
  bool names_dir = path.back() == '/' || path == "." || path.ends_with("/.");
  // name_in_site drops a trailing "/" or "/.", so "a/" would resolve to the file "a"; names_dir
  // keeps such a path from opening it.
  return s.files.count(*name) != 0 && !names_dir ? found::file : found::nothing;
}

bool can_append(const site& s, std::string_view path) {
  std::optional<std::string> name = name_in_site(s.dir, path);
  // path.back() is defined here because name_in_site gives no name for an empty path.
  if (!name || s.dirs.count(*name) != 0 || path.back() == '/') return false;
  if (s.files.count(*name) != 0) return true;
  std::size_t slash = name->rfind('/');
  // A log that does not exist yet can be made only in a known directory; a name without "/" has
  // the site's own directory, "", as its parent.
  return s.dirs.count(slash == std::string::npos ? "" : name->substr(0, slash)) != 0;
}

std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A text that may exceed its room, as shown: its head and "...".
std::string shown(std::string_view text, std::size_t room) {
  // A text of exactly room bytes stays whole; the mark comes on top of the room.
  return text.size() > room ? std::string(text.substr(0, room)) + "..." : std::string(text);
}

std::string error_page(std::string_view heading, std::string_view message) {
  return header +
         "<!DOCTYPE HTML Public \"-//W30//DTD W3 HTML 3.0//EN\" -->\n<HTML>\n<HEAD>\n"
         "<TITLE>KAVREL</TITLE>\n</HEAD>\n<BODY>\n<H1>" +
         std::string(heading) + "</H1>\n<P><B><BIG>\n" + std::string(message) +
         "</BIG></B></P>\n</BODY>\n</HTML>\n\n";
}

std::string file_page(std::string_view heading, std::string_view path) {
  // The path is cut before it is escaped, so the room counts raw bytes and no character reference
  // is split.
  return error_page(heading, "cannot open " + html_escaped(shown(path, path_room)) + " file!\n");
}

// log_exists stays false here, which tells run to fill in the log as it was before.
outcome ended_with(std::string page) {
  outcome o;
  o.out = std::move(page);
  o.status = 255;
  return o;
}

bool accepted_home(const site& s, std::string_view home) {
  if (home.empty() || home.size() > path_room) return false;
  std::optional<std::string> name = name_in_site(s.dir, s.homes_file);
  auto file = name ? s.files.find(*name) : s.files.end();
  if (file == s.files.end()) return false;
  for (std::string_view entry : split_tokens(file->second)) {
    if (entry == home && entry.size() <= home_entry_room) return true;
  }
  return false;
}

// The pointer leads into the site's map and holds while the site is unchanged. A directory gives
// null, just as an unknown name does.
const std::string* contents(const site& s, std::string_view path) {
  std::optional<std::string> name = name_in_site(s.dir, path);
  if (!name) return nullptr;
  auto file = s.files.find(*name);
  return file == s.files.end() ? nullptr : &file->second;
}

// A key or client text in the log line: each control byte (0x00 to 0x1F,
// 0x7F), the backslash and the double quote as "\\x" and two lower-case hex
// digits, and a C1 control in UTF-8 form (0xC2 and a byte from 0x80 to
// 0x9F) as two such escapes; every other byte as it is.
std::string log_field(std::string_view text) {
  auto hex = [](unsigned char byte) {
    return std::string("\\x") + "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 0xF];
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The last byte gets a zero as its successor, so a 0xC2 at the very end is no C1 pair and is
    // copied as it is.
    unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : '\0';
    // The bytes C2 85 become \xc2\x85, while C3 A9 passes through unchanged.
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += hex(byte) + hex(next);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '"') {
      out += hex(byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

// The views point into the start-up text, which must outlive the rule.
struct rule {
  std::string_view users, ok_page, not_ok_page;
};

// The rule of `key`: groups of four tokens, a short last group keeping the
// fields of the one before.
std::optional<rule> find_rule(std::string_view start_up, std::string_view key) {
  std::vector<std::string_view> tokens = split_tokens(start_up);
  rule fields;
  for (std::size_t at = 0; at < tokens.size(); at += 4) {
    // The fields are filled before the key is compared and survive into the next group. With the
    // tokens "k1 u1 a1 b1 k2 u2", the key k2 gets u2, a1 and b1. A field that no group has set yet
    // stays empty.
    std::string_view* slots[] = {&fields.users, &fields.ok_page, &fields.not_ok_page};
    for (std::size_t f = 0; f < 3 && at + 1 + f < tokens.size(); ++f)
      *slots[f] = tokens[at + 1 + f];
    if (key.size() <= key_room && tokens[at] == key) return fields;
  }
  return std::nullopt;
}

bool granted(const site& s, std::string_view users, std::string_view identity) {
  // find reports an empty text at position 0 of any pattern, so without this check a client with
  // no identity would match.
  if (identity.empty() || identity.size() > identity_room) return false;
  if (open_path(s, users) != found::file) return false;  // a directory reads as nothing
  // contents cannot be null here, since open_path has just found a file under the same name.
  for (std::string_view pattern : split_tokens(*contents(s, users))) {
    // A pattern whose text is empty (its token begins with a zero byte)
    // grants nobody.
    if (pattern.empty()) continue;
    if (pattern.find(identity) != std::string_view::npos ||
        identity.find(pattern) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

outcome serve(const site& s, const request& req, std::string_view date) {
  if (req.content_type && *req.content_type != "application/x-www-form-urlencoded") {
    return ended_with(error_page("Wrong Syntax", "only form requests are accepted!\n"));
  }
  // A missing length counts as 0 and so ends in the same page as a length read as 0.
  std::int64_t count = req.content_length ? reference::content_length(*req.content_length) : 0;
  if (count == 0) {
    return ended_with(error_page("Wrong CGI call", "CGI has been called outside its form!\n"));
  }
  reference::form form = reference::read_form(req.body, count);
  if (form.key.empty()) {
    return ended_with(error_page("Empty or missing key",
                                 "in the form there must be an input field with name \"Key\",\n"
                                 "type \"hidden\" and a non empty value!\n"));
  }
  // A home that is not accepted is dropped without an error; the paths below then start at
  // "/dormast" and resolve only if the site's directory leads there.
  std::string prefix = accepted_home(s, form.home) ? form.home : "";
  std::string start_up_path = prefix + "/dormast/conf/kavrel.ini";
  std::string log_path = prefix + "/dormast/log/kavrel.log";
  if (open_path(s, start_up_path) == found::nothing) {
    return ended_with(file_page("Missing start-up file", start_up_path));
  }
  const std::string* start_up = contents(s, start_up_path);
  // A directory passes the check above but has no contents; it is searched as an empty text, which
  // leads to the missing key page.
  std::optional<rule> r = find_rule(start_up ? std::string_view(*start_up) : "", form.key);
  if (!r) {
    return ended_with(error_page(
        "Missing key", "cannot find " + html_escaped(shown(form.key, key_room)) + " key!\n"));
  }
  // The order of these three checks decides which page appears when several files are missing. A
  // field left empty by a short first group counts as missing too, and a directory passes.
  if (open_path(s, r->users) == found::nothing) {
    return ended_with(file_page("Missing users file", r->users));
  }
  if (open_path(s, r->ok_page) == found::nothing) {
    return ended_with(file_page("Missing OK file", r->ok_page));
  }
  if (open_path(s, r->not_ok_page) == found::nothing) {
    return ended_with(file_page("Missing NOT OK file", r->not_ok_page));
  }

  // A REMOTE_HOST that is set but empty still hides REMOTE_ADDR, and granted then refuses the
  // empty identity.
  std::string identity = req.remote_host   ? *req.remote_host
                         : req.remote_addr ? *req.remote_addr
                                           : "";
  bool grant = granted(s, r->users, identity);
  outcome o;
  o.out = header;
  // The log path needs no length check: it is one byte shorter than the start-up path, which
  // open_path has already held to 255. If the log cannot be opened, the page is still sent.
  if (can_append(s, log_path)) {
    // The identity is cut by its raw bytes and escaped afterwards, so the field can grow past
    // identity_room. The key needs no cut, since a key that matched a rule is at most key_room
    // long.
    std::string line = "\"" + log_field(form.key) + "\", \"" +
                       log_field(shown(identity, identity_room)) + "\", \"" + std::string(date) +
                       (grant ? "\", \"Access Granted\"\n" : "\", \"Access Denied\"\n");
    const std::string* before = contents(s, log_path);
    o.log = before ? *before : "";
    o.log_exists = true;  // opened, and so made, even when the line does not fit
    // A line that would take the log past the file-size limit is left out.
    if (!req.file_size_limit || o.log.size() + line.size() <= *req.file_size_limit) o.log += line;
  }
  std::string_view page = grant ? r->ok_page : r->not_ok_page;
  // The header is already in the output and the log line stays in the log; only the page's text is
  // lacking.
  if (open_path(s, page) == found::directory) {
    o.status = 255;  // a read error part-way through the page
    return o;
  }
  // The page may be the log itself, read after the line went in.
  bool is_log = o.log_exists && name_in_site(s.dir, page) == name_in_site(s.dir, log_path);
  o.out += is_log ? o.log : *contents(s, page);
  return o;
}

}  // namespace

std::optional<std::string> name_in_site(std::string_view dir, std::string_view path) {
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') {
    // The byte after dir must be "/" or the end: with dir "/s", "/s/a" is inside and "/sx/a" is
    // not.
    if (!path.starts_with(dir) || (path.size() > dir.size() && path[dir.size()] != '/')) {
      return std::nullopt;
    }
    path.remove_prefix(dir.size());
  }
  std::string name;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // Any ".." is refused, even in "a/../b", which would stay inside.
    if (part == "..") return std::nullopt;
    if (!name.empty()) name += '/';
    name += part;
  }
  // A path to the directory itself, such as "." or dir, gives the empty name, which differs from
  // no name at all.
  return name;
}

std::string log_date(long long when) {
  auto t = static_cast<std::time_t>(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  static constexpr std::string_view days = "SunMonTueWedThuFriSat";
  static constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  auto two = [](int n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  };
  // The weekday and month count from 0 and each name takes three letters, so weekday 4 starts at
  // letter 12, "Thu". The time 0 gives "Thu Jan 01 00:00:00 1970".
  return std::string(days.substr(3 * static_cast<std::size_t>(utc.tm_wday), 3)) + " " +
         std::string(months.substr(3 * static_cast<std::size_t>(utc.tm_mon), 3)) + " " +
         two(utc.tm_mday) + " " + two(utc.tm_hour) + ":" + two(utc.tm_min) + ":" + two(utc.tm_sec) +
         " " + std::to_string(utc.tm_year + 1900);
}

outcome run(const site& s, const request& req, std::string_view date) {
  outcome o;
  const std::string* earlier = contents(s, s.dir + "/" + log_name);
  if (req.args.size() == 1 && (req.args[0] == "-v" || req.args[0] == "-V")) {
    o.out = "kavrel: NAME = \"KAVREL\", VERSION = \"0.1-ab\",\n";
  } else if (!req.args.empty()) {
    o.err = "kavrel: wrong command line\nsyntax: kavrel [-v]\n";
    o.status = 255;
  } else {
    o = serve(s, req, date);
    // Only a run that opened the log brings its own version of it; error pages and the
    // command-line answers fall through to the earlier log.
    if (o.log_exists) return o;
  }
  // No line written: the log stands as it was.
  o.log_exists = earlier != nullptr;
  o.log = earlier ? *earlier : "";
  return o;
}

}  // namespace kavrel_fuzz::model
