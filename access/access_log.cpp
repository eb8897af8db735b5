#include "access/access_log.hpp"

#include <ctime>

#include "access/rule_lookup.hpp"
#include "base/invariant.hpp"
#include "base/sys.hpp"
#include "form/form_reader.hpp"

namespace kavrel {

void write_access_log(access_decision decision) {
  int fd = open_for_appending(log_path.c_str());
  if (fd < 0) return;
  KAVREL_INVARIANT(!form_key.overlong());
  date_text date = format_log_date(std::time(nullptr));
  log_line line = format_log_line(form_key, remote_identity, date.view(), decision);
  KAVREL_INVARIANT(!line.overlong());
  // One write on a descriptor opened for appending: concurrent requests
  // never interleave their lines, and a line is written whole or not at all.
  append_whole(fd, line.c_str(), line.size());
  close_fd(fd);
}

}  // namespace kavrel
