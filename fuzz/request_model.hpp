// One whole run of the program as it should go, written apart
// from the program: from the command line, the CGI variables, the body and
// the files of a site to the reply, the exit status and the access log.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel_fuzz::model {

// The files a run can see: all of them below one private directory, which
// is also the home that a form may name. Nothing outside it can be opened.
struct site {
  std::string dir;                           // absolute, without a trailing "/"
  std::map<std::string, std::string> files;  // name below dir: contents
  std::set<std::string> dirs;                // names below dir; "" is dir itself
  std::string homes_file;                    // the accepted homes file's path
};

// A path as a name below the site's directory: relative paths stand below
// it (the run's working directory), "." and empty components drop out.
// Nothing when the path leads outside it (absolute elsewhere, any "..") or
// is empty.
std::optional<std::string> name_in_site(std::string_view dir, std::string_view path);

struct request {
  std::vector<std::string> args;  // behind the program's own path
  std::optional<std::string> content_type;
  std::optional<std::string> content_length;
  std::optional<std::string> remote_host;
  std::optional<std::string> remote_addr;
  std::string body;
  std::optional<std::size_t> file_size_limit;  // RLIMIT_FSIZE of the run, in bytes
};

struct outcome {
  std::string out;
  std::string err;
  int status = 0;   // as the parent sees it: 0 to 255
  std::string log;  // the access log after the run
  bool log_exists = false;
};

// "Www Mmm dd hh:mm:ss yyyy" of a point in time, in UTC.
std::string log_date(long long when);

// The run of `req` on `s`, its log line dated `date`.
outcome run(const site& s, const request& req, std::string_view date);

}  // namespace kavrel_fuzz::model
