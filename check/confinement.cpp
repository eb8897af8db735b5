// kavrel-check --confinement: the confinement this kernel gives the
// request program, step by step.
#include "check/confinement.hpp"

#include <cerrno>

#include <linux/seccomp.h>
#include <sys/prctl.h>

#include "base/landlock.hpp"
#include "base/syscall_filter.hpp"
#include "driver/confinement.hpp"
#include "driver/confinement_policy.hpp"

namespace kavrel::check {

namespace {

// Whether the kernel takes seccomp filters: asked to install none at all,
// it says EFAULT where it has them and EINVAL where it has not.
bool kernel_has_seccomp_filters() {
  // The null program makes the call fail either way, so this process gets no filter and errno
  // alone carries the answer.
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, nullptr, 0, 0) != 0 && errno != EINVAL;
}

bool filter_available() {
  return syscall_filter_built() && kernel_has_seccomp_filters();
}

std::string filter_line() {
  if (!syscall_filter_built()) {
    return "system-call filter: none (this build has no filter for this machine)\n";
  }
  if (!kernel_has_seccomp_filters()) {
    return "system-call filter: none (the kernel has no seccomp filters)\n";
  }
  return "system-call filter: seccomp, from the start of a request: no new program, process, "
         "socket or executable memory, no file cut back\n";
}

std::string file_system_line(int abi) {
  if (abi == 0) {
    return "file system: not narrowed (the kernel has no Landlock, or it is not enabled at "
           "boot: add landlock to lsm=)\n";
  }
  // Truncation is the filter's to refuse; Landlock's only without it.
  std::string cut_back = abi >= 3 && !filter_available() ? ", cutting back nothing" : "";
  return "file system: Landlock ABI " + std::to_string(abi) +
         ", from the start: writing only where a log may be (with more than " +
         std::to_string(file_policy::homes_ruled_one_by_one) + " accepted homes: not narrowed)" +
         cut_back +
         "; once the rule is found: reading only its three files, writing only in the log's "
         "directory\n";
}

}  // namespace

std::string confinement_report() {
  std::string build = confinement_built()
                          ? "this build: the request program confines itself\n"
                          : "this build: confinement turned off (KAVREL_CONFINEMENT=OFF)\n";
  return filter_line() + file_system_line(landlock_abi()) + build;
}

int confinement_status() {
  // An ABI of 0 stands for no Landlock, so any higher one is enough here.
  return confinement_built() && filter_available() && landlock_abi() > 0 ? 0 : 1;
}

}  // namespace kavrel::check
