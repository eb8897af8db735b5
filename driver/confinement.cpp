#include "driver/confinement.hpp"

#include <ctime>

#include <sys/prctl.h>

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

void confine_from_start() {
  if (!confinement_built()) return;
  // The filter needs it, and so does Landlock later: set once, before the
  // first guard.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  install_syscall_filter(request_calls());
}

namespace {

// Writing where the log below each home of the accepted homes file may be:
// the homes the lookup reads, in the same reading (access/accepted_homes.hpp).
void allow_logs_of_accepted_homes(landlock_rules& rules) {
  int fd = open_for_reading(accepted_homes_file);
  if (fd < 0) return;
  {
    in_stream in(fd);
    homes_reader homes(in);
    home_text home;
    while (homes.next(home)) {
      if (home.overlong()) continue;  // never accepted
      rules.allow_log(log_location(home.view()).c_str(), true);
    }
  }
  close_fd(fd);
}

}  // namespace

void confine_writing() {
  if (!confinement_built()) return;
  landlock_rules rules(landlock_rules::scope::all_but_reading);
  if (!rules.available()) return;
  rules.allow_log(log_location("").c_str(), true);
  allow_logs_of_accepted_homes(rules);
  rules.restrict_self();
}

void confine_to_rule() {
  if (!confinement_built()) return;
  // The C library reads the zone file at its first local time; read now,
  // the log line's date is the one the unconfined program writes.
  tzset();
  const char* const rule_files[] = {users_path.c_str(), ok_page_path.c_str(),
                                    not_ok_page_path.c_str()};
  restrict_to_files(rule_files, log_path.c_str());
}

}  // namespace kavrel
