// kavrel-check --as USER: the files of the configuration tried in a child
// that has taken on the user's identity.
#include "check/lint/as_user.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "access/rule_lookup.hpp"
#include "base/sys.hpp"
#include "check/common/files.hpp"
#include "check/common/path_map.hpp"
#include "check/common/texts.hpp"

namespace kavrel::check {

namespace {

// What a try of a file met: its errno (0 when it works), and the length
// of the first folder on its path that the user cannot enter (0: none).
struct try_result {
  int error = 0;
  int folder = 0;
};

struct tried_file {
  std::string path;
  std::string role;
  bool write = false;  // the log: appended to, or created in its folder
};

// The length of the first folder on `path` that the user cannot enter
// (search permission), 0 when there is none.
int blocking_folder(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (access(path.substr(0, slash).c_str(), X_OK) != 0 && errno == EACCES) {
      return static_cast<int>(slash);
    }
  }
  return 0;
}

// The errno of the try, 0 when it works.
int try_file(const tried_file& f) {
  if (!f.write) {
    int fd = ::open(f.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  return append_error(f.path);
}

// In a child that has become the user: one result for each file,
// written to `out`.
// A check run as the user itself keeps the groups it runs with.
[[noreturn]] void try_as(const passwd& user, const std::vector<tried_file>& files, int out) {
  if (geteuid() != user.pw_uid && (initgroups(user.pw_name, user.pw_gid) != 0 ||
                                   setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)) {
    _exit(1);
  }
  for (const tried_file& f : files) {
    try_result tried{try_file(f), 0};
    if (tried.error == EACCES) tried.folder = blocking_folder(f.path);
    if (!write_all(out, &tried, sizeof tried)) _exit(1);
  }
  _exit(0);
}

// The results of the tries, or none when the child could not become the
// user.
std::optional<std::vector<try_result>> tries_as(const passwd& user,
                                                const std::vector<tried_file>& files) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  pid_t child = fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    try_as(user, files, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  std::vector<try_result> errors;
  try_result tried;
  while (child > 0 && errors.size() < files.size() &&
         read_some(pipe_ends[0], &tried, sizeof tried) == sizeof tried) {
    errors.push_back(tried);
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (child < 0 || errors.size() != files.size()) return std::nullopt;
  return errors;
}

std::string effect_of(const tried_file& f) {
  if (f.role == "accepted homes file") {
    // As the lookup does: the file that places the start-up file is named.
    return ": every request that names a Home ends with \"Missing start-up file\" for " +
           quoted(f.path) + ", never reaching the start-up file";
  }
  if (f.role == "start-up file") return ": every request ends with \"Missing start-up file\"";
  if (f.role == "access log") return ": its requests are answered but never logged";
  // The lookup opens each file of the rule before it decides.
  return ": every request of a rule that names it ends with an error page, before any decision";
}

}  // namespace

namespace {

// The user of a name, or of a number (the uid 33 as "33").
const passwd* user_entry(const std::string& user) {
  if (const passwd* entry = getpwnam(user.c_str())) return entry;
  bool numeric = !user.empty() && user.size() <= 9 &&
                 std::all_of(user.begin(), user.end(), [](char c) { return c >= '0' && c <= '9'; });
  return numeric ? getpwuid(static_cast<uid_t>(std::stoul(user))) : nullptr;
}

}  // namespace

namespace {

// The user to take on: an error when there is none, or when it is another
// than the one the check runs as and the check is not run as root.
const passwd* user_to_take_on(const std::string& user, report& r) {
  const passwd* entry = user_entry(user);
  if (entry == nullptr) {
    bool numeric = !user.empty() && std::all_of(user.begin(), user.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
    r.error(user, 0,
            numeric ? "--as: no user of the user database has the uid " + user +
                          " (a uid is taken on with the groups of the user it names)"
                    : "--as: there is no user " + quoted(user));
    return nullptr;
  }
  if (geteuid() != 0 && geteuid() != entry->pw_uid) {
    r.error(user, 0,
            "--as " + quoted(user) +
                ": the check cannot be made without root rights, which taking on the user's "
                "identity needs");
    return nullptr;
  }
  return entry;
}

// The files a request reads, each once, and the log it writes.
std::vector<tried_file> files_to_try(const std::string& homes_file, const path_text& start_up,
                                     const std::vector<std::string>& rule_files,
                                     const path_text& log) {
  std::vector<tried_file> files = {{mapped_path(homes_file), "accepted homes file"},
                                   {mapped_path(start_up.view()), "start-up file"}};
  std::unordered_set<std::string> seen;
  for (const std::string& path : rule_files) {
    if (!seen.insert(path).second) continue;
    files.push_back({mapped_path(path), "file of a rule"});
  }
  files.push_back({mapped_path(log.view()), "access log", true});
  return files;
}

// What the user cannot do with the file, why, and what that costs.
std::string failed_try_text(const std::string& user, const tried_file& f, try_result tried) {
  // Appended to its first word: g++ -O2 put "user " + quoted(user) into
  // code where "user" stood before a byte that lintian reads as "userA".
  std::string text = "user ";
  text += quoted(user);
  text += (f.write ? " cannot write the " : " cannot read the ") + f.role + " (" +
          std::strerror(tried.error);
  if (tried.folder > 0) {
    text += ": it cannot enter the folder " +
            quoted(f.path.substr(0, static_cast<std::size_t>(tried.folder)));
  }
  return text + ")" + effect_of(f);
}

// An error for each try that failed; true when none did.
bool report_tries(const std::string& user, const std::vector<tried_file>& files,
                  const std::vector<try_result>& tries, report& r) {
  bool passed = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (tries[i].error == 0 || (!files[i].write && tries[i].error == ENOENT)) {
      continue;  // a missing file is reported already
    }
    passed = false;
    r.error(files[i].path, 0, failed_try_text(user, files[i], tries[i]));
  }
  return passed;
}

}  // namespace

std::optional<std::string> check_as_user(const std::string& user, const std::string& homes_file,
                                         const path_text& start_up,
                                         const std::vector<std::string>& rule_files,
                                         const path_text& log, report& r,
                                         std::vector<int>* errors) {
  const passwd* entry = user_to_take_on(user, r);
  if (entry == nullptr) return std::nullopt;
  std::vector<tried_file> files = files_to_try(homes_file, start_up, rule_files, log);
  std::optional<std::vector<try_result>> tries = tries_as(*entry, files);
  if (!tries) {
    r.error(user, 0, "--as " + quoted(user) + ": cannot take on the user's identity");
    return std::nullopt;
  }
  if (errors != nullptr) {
    for (std::size_t i = 0; i < files.size(); ++i) errors->push_back(tries->at(i).error);
  }
  if (!report_tries(user, files, *tries, r)) return std::nullopt;
  return "--as " + quoted(user) + ": every file passes: user " + quoted(entry->pw_name) +
         " can read the accepted homes file, the start-up file and " +
         counted(files.size() - 3, "file") + " of rules, and write the access log";
}

}  // namespace kavrel::check
