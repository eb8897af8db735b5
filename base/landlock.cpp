/*
 * Builds a Landlock ruleset in the kernel and puts the process under it. The constructor creates
 * the ruleset's descriptor, the allow functions turn open places or paths into rules on it, and
 * restrict_self() comes last. A rule that fails sets broken_, which nothing resets, so whole()
 * then turns later calls into no-ops and restrict_self() returns false.
 */
#include "base/landlock.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/sys.hpp"

namespace kavrel {

namespace {

// The kernel's interface (linux/landlock.h).
struct ruleset_attr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // from ABI 4
  std::uint64_t scoped;              // from ABI 6
};

// Packed to the 12 bytes of the kernel's own layout; 8-byte alignment would pad it to 16.
struct [[gnu::packed]] path_beneath_attr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

constexpr unsigned create_ruleset_version = 1U << 0;
constexpr int rule_path_beneath = 1;

// TCP bind and connect (the filter refuses sockets already) from ABI 4;
// abstract Unix sockets and signals to processes outside the sandbox from
// ABI 6.
constexpr std::uint64_t handled_net(int abi) {
  return abi >= 4 ? 3 : 0;
}
constexpr std::uint64_t scoped(int abi) {
  return abi >= 6 ? 3 : 0;
}

// What the place open as `fd` gets of `grant`: a file only the rights of
// files. False when fstat fails.
bool rights_of(int fd, const landlock_grant& grant, std::uint64_t& rights, bool& directory) {
  struct stat place {};
  if (::fstat(fd, &place) != 0) return false;
  directory = S_ISDIR(place.st_mode);
  rights = directory ? grant.on_directory : grant.on_file & landlock_right::of_files;
  return true;
}

}  // namespace

int landlock_abi() {
  // With this flag the call creates no descriptor and returns the ABI number; an error counts as
  // 0.
  long abi = sys.landlock_create_ruleset(nullptr, 0, create_ruleset_version);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

bool landlock_rule_unneeded(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP ||
         error == ENAMETOOLONG;
}

// The mask matters because the kernel refuses a ruleset naming rights it does not know: at ABI 2
// bits 0 to 13 remain, so truncate (bit 14) is dropped.
landlock_ruleset::landlock_ruleset(int abi, std::uint64_t handled)
    : handled_(handled & landlock_known_rights(abi)) {
  if (abi == 0) return;
  // An older kernel accepts this larger struct only while the fields it does not know are zero, as
  // they are at ABI 3.
  ruleset_attr attr{handled_, handled_net(abi), scoped(abi)};
  long created = sys.landlock_create_ruleset(&attr, sizeof attr, 0);
  fd_ = created < 0 ? -1 : static_cast<int>(created);
}

landlock_ruleset::~landlock_ruleset() {
  if (fd_ >= 0) ::close(fd_);
}

void landlock_ruleset::add_rule(int fd, std::uint64_t rights) {
  // The kernel rejects a rule with rights outside the handled set, or with none, so the first are
  // cut and the second skipped without breaking the ruleset.
  path_beneath_attr rule{rights & handled_, fd};
  if (rule.allowed_access == 0) return;
  if (::syscall(SYS_landlock_add_rule, fd_, rule_path_beneath, &rule, 0U) != 0) broken_ = true;
}

void landlock_ruleset::allow(int fd, const landlock_grant& grant) {
  bool directory = false;
  allow(fd, grant, directory);
}

void landlock_ruleset::allow(int fd, const landlock_grant& grant, bool& directory) {
  if (!whole()) return;
  std::uint64_t rights = 0;
  if (!rights_of(fd, grant, rights, directory)) {
    broken_ = true;
    return;
  }
  add_rule(fd, rights);
}

void landlock_ruleset::allow_directory(int fd, const landlock_grant& grant) {
  if (whole()) add_rule(fd, grant.on_directory);
}

int landlock_ruleset::open_place(const char* path) {
  if (!whole()) return -1;
  // O_PATH needs no read permission on the place itself.
  int fd = sys.open(path, O_PATH | O_CLOEXEC, 0);
  if (fd < 0 && !landlock_rule_unneeded(errno)) broken_ = true;
  return fd;
}

bool landlock_ruleset::allow(const char* path, const landlock_grant& grant) {
  int fd = open_place(path);
  if (fd < 0) return false;
  allow(fd, grant);
  close_fd(fd);
  return true;
}

int landlock_ruleset::allow_keeping_directory(const char* path, const landlock_grant& grant) {
  int fd = open_place(path);
  if (fd < 0) return -1;
  bool directory = false;
  allow(fd, grant, directory);
  // Asked again because allow() may just have broken the ruleset.
  if (directory && whole()) return fd;
  close_fd(fd);
  return -1;
}

bool landlock_ruleset::restrict_self() {
  return whole() && ::syscall(SYS_landlock_restrict_self, fd_, 0U) == 0;
}

}  // namespace kavrel
