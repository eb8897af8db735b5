#include "driver/confinement.hpp"

#include <ctime>

#include "access/rule_lookup.hpp"
#include "base/landlock.hpp"
#include "base/syscall_filter.hpp"

namespace kavrel {

bool confinement_built() {
#ifdef KAVREL_NO_CONFINEMENT
  return false;
#else
  return true;
#endif
}

void confine_from_start() {
  if (confinement_built()) install_syscall_filter();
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
