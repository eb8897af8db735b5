#include "driver/confinement.hpp"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/prctl.h>
#include <sys/stat.h>

#include "access/accepted_homes.hpp"
#include "access/rule_lookup.hpp"
#include "base/landlock.hpp"
#include "base/streams.hpp"
#include "base/sys.hpp"
#include "base/syscall_filter.hpp"
#include "driver/confinement_policy.hpp"

namespace kavrel {

bool confinement_built() {
#ifdef KAVREL_NO_CONFINEMENT
  return false;
#else
  return true;
#endif
}

namespace {

// The running kernel's Landlock ABI, probed once, at the first step.
int landlock_abi_in_use = 0;

// Whether the system-call filter is in place: where it is not, Landlock
// refuses truncation in its stead (file_policy::handled_in).
bool filtered = false;

// Whether the log at `log` may lie outside its folder: it is a link, or
// what it is cannot be told. A missing log is created in the folder.
bool may_lie_elsewhere(const path_text& log) {
  struct stat place {};
  if (::lstat(log.c_str(), &place) != 0) return errno != ENOENT;
  return S_ISLNK(place.st_mode);
}

// The folder of the first step's last log rule, kept open for the second
// step: where the request's log lies in it, the second step rules that very
// folder without opening it again. Only the last one is kept, so that the
// first step holds no more descriptors at once than one rule needs.
struct kept_log_folder {
  int fd = -1;
  path_text path;
};

constinit kept_log_folder first_step_folder;

void drop_kept_folder() {
  if (first_step_folder.fd >= 0) close_fd(first_step_folder.fd);
  first_step_folder.fd = -1;
}

// The log itself where it may lie elsewhere than its folder.
void allow_log_file(landlock_ruleset& rules, const path_text& log) {
  if (may_lie_elsewhere(log)) rules.allow(log.c_str(), file_policy::log_file);
}

// The first step's rules for writing the log at `log`: its folder, and the
// log where a link points. A log that is no link is the folder's, and where
// the folder cannot be reached, or is none, neither can the log: it needs
// no rule of its own then.
void allow_log_from_start(landlock_ruleset& rules, const path_text& log) {
  drop_kept_folder();
  first_step_folder.path = log_folder_of(log);
  first_step_folder.fd =
      rules.allow_keeping_directory(first_step_folder.path.c_str(), file_policy::log_folder);
  if (first_step_folder.fd >= 0) allow_log_file(rules, log);
}

// The same for the second step, from the first step's folder where that
// is the log's.
void allow_log(landlock_ruleset& rules, const path_text& log) {
  path_text folder = log_folder_of(log);
  if (first_step_folder.fd >= 0 && first_step_folder.path.equals(folder.view())) {
    rules.allow_directory(first_step_folder.fd, file_policy::log_folder);
  } else if (!rules.allow(folder.c_str(), file_policy::log_folder)) {
    return;
  }
  allow_log_file(rules, log);
}

// The shape of the first step for the homes that read_first() found.
file_policy::start_shape shape_for(const request_homes& homes) {
  return homes.all_read() ? file_policy::start_shape::log_folders
                          : file_policy::start_shape::many_homes;
}

// Reading only the rule's files, from the descriptors the lookup kept,
// and writing only the log.
void narrow_to_rule(kept_rule_files& kept) {
  landlock_ruleset rules(landlock_abi_in_use,
                         file_policy::handled_in(confinement_step::rule, landlock_abi_in_use,
                                                 file_policy::start_shape::log_folders, filtered));
  if (!kept.whole) rules.break_off();
  for (int& fd : kept.fds) rules.allow(fd, file_policy::rule_file);
  kept.close_all();
#ifdef KAVREL_SANITIZER_CALLS
  // LeakSanitizer's check at the end reads /proc/self/maps and lists
  // /proc/PID/task: a sanitizer build also keeps reading below /proc.
  rules.allow("/proc", {0, landlock_right::read_file | landlock_right::read_dir});
#endif
  allow_log(rules, log_path);
  rules.restrict_self();
}

}  // namespace

void confine_from_start() {
  if (!confinement_built()) return;
  // The filter needs it, and so does Landlock later: set once, before the
  // first guard.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  filtered = install_syscall_filter(request_filter());
}

void confine_writing() {
  if (!confinement_built()) return;
  landlock_abi_in_use = landlock_abi();
  if (landlock_abi_in_use == 0) return;
  // The homes are read once: the lookup goes on with this reading.
  static_assert(file_policy::homes_ruled_one_by_one <= request_homes::room);
  homes_of_request.read_first(accepted_homes_file, file_policy::homes_ruled_one_by_one);
  file_policy::start_shape shape = shape_for(homes_of_request);
  landlock_ruleset rules(
      landlock_abi_in_use,
      file_policy::handled_in(confinement_step::start, landlock_abi_in_use, shape, filtered));
  if (shape == file_policy::start_shape::log_folders) {
    allow_log_from_start(rules, log_location(""));
    for (const home_text& home : homes_of_request.first()) {
      if (!home.overlong()) allow_log_from_start(rules, log_location(home.view()));
    }
  }
  rules.restrict_self();
}

void confine_to_rule() {
  kept_rule_files& kept = rule_files_kept;
  if (confinement_built()) {
    // The C library reads the zone file at its first local time; read now,
    // the log line's date is the one the unconfined program writes.
    tzset();
    narrow_to_rule(kept);
  }
  // Given up in a build without confinement too, where nothing took them.
  kept.close_all();
  kept.whole = false;
  drop_kept_folder();
}

}  // namespace kavrel
