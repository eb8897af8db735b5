// A site in a temporary directory: the files of a home (start-up file,
// users files, pages, log), written from a map in which '@' stands for the
// site's directory, and the programs under test run in it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "harness/pages.hpp"
#include "harness/runner.hpp"

namespace kavrel_test {

// File names below the site and their contents.
using file_map = std::map<std::string, std::string>;

// Every '@' replaced by `dir`.
std::string placed(const std::string& text, const std::string& dir);

// The places of the start-up file and the log below a home.
inline const std::string start_up = "dormast/conf/kavrel.ini";
inline const std::string log_file = "dormast/log/kavrel.log";

// The environment a web server gives a form submission of `body`:
// CONTENT_TYPE, CONTENT_LENGTH, then `more`.
std::vector<std::string> form_env(const std::string& body, std::vector<std::string> more = {});

class site {
 public:
  // Writes the files, '@' in their names and contents replaced.
  explicit site(const file_map& files = {});

  const std::string& dir() const { return dir_.path(); }
  const std::string& home() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return dir() + "/" + relative; }
  std::string placed(const std::string& text) const { return kavrel_test::placed(text, dir()); }

  // Writes a file as given (no '@' replaced), making the directories it
  // needs; returns its path.
  std::string write(const std::string& relative, const std::string& contents) const {
    return dir_.write(relative, contents);
  }
  std::string read(const std::string& relative) const { return dir_.read(relative); }
  bool exists(const std::string& relative) const { return dir_.exists(relative); }

  void set_start_up_file(const std::string& contents) const { write(start_up, contents); }
  // The access log, empty when there is none, and its lines.
  std::string log() const { return read(log_file); }
  std::vector<std::string> log_lines() const;

  // Runs kavrel-check with the site as its working directory; '@' in the
  // arguments replaced.
  run_result check(const std::vector<std::string>& args) const;

  // The request of a form submission of `body` from the site's directory.
  run_options request(const std::string& body, std::vector<std::string> env = {}) const {
    return {.env = form_env(body, std::move(env)), .body = body, .cwd = dir()};
  }
  // Posts `fields` behind Home=<home>, with TZ=UTC0 and `env`; `limits`
  // are set on the program before it starts.
  run_result post(const std::string& fields, std::vector<std::string> env = {},
                  std::vector<resource_limit> limits = {}) const {
    return post_raw("Home=" + home() + "&" + fields, std::move(env), std::move(limits));
  }
  run_result post_raw(const std::string& body, std::vector<std::string> env = {},
                      std::vector<resource_limit> limits = {}) const;

 private:
  temp_dir dir_;
};

// A site the request program serves: an accepted home with an empty log
// directory and a start-up file of the one rule "k", whose users file and
// pages are "users", "ok" and "no" of the site, named by their full paths.
class served_site : public site {
 public:
  explicit served_site(const std::string& users = "10.0.0.1\n",
                       const std::string& ok_page = "OK page\n",
                       const std::string& not_ok_page = "NOT OK page\n");

  // Makes the one rule `key` with `users` as its users file.
  void rule(const std::string& key, const std::string& users) const;

  // A request for `key` below this home, from `addr`.
  std::string body(const std::string& key = "k") const { return "Home=" + home() + "&Key=" + key; }
  run_options request_from(const std::string& addr, const std::string& body) const {
    return request(body, {"REMOTE_ADDR=" + addr});
  }
  run_result post_key(const std::string& key = "k", const std::string& addr = "10.0.0.1") const {
    return run_kavrel(request_from(addr, body(key)));
  }

  const std::string& ok_page() const { return ok_page_; }
  const std::string& not_ok_page() const { return not_ok_page_; }
  std::string ok_reply() const { return header() + ok_page_; }
  std::string not_ok_reply() const { return header() + not_ok_page_; }

 private:
  std::string ok_page_;
  std::string not_ok_page_;
};

// --home @ with the accepted homes file @/homes, which the site usually
// writes as "@\n".
std::vector<std::string> home_args(std::vector<std::string> more = {});

// A text of `size` bytes made of `fill`.
inline std::string bytes_of(std::size_t size, char fill = 'a') {
  return std::string(size, fill);
}

}  // namespace kavrel_test
