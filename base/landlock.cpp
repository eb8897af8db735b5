#include "base/landlock.hpp"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/rooms.hpp"
#include "base/sys.hpp"

namespace kavrel {

namespace {

// The kernel's interface (linux/landlock.h), written out here so that the
// program builds with the headers of an older kernel than it runs on.
struct ruleset_attr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;  // from ABI 4
  std::uint64_t scoped;              // from ABI 6
};

struct [[gnu::packed]] path_beneath_attr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

constexpr unsigned create_ruleset_version = 1U << 0;
constexpr int rule_path_beneath = 1;

constexpr std::uint64_t fs_write_file = 1ULL << 1;
constexpr std::uint64_t fs_read_file = 1ULL << 2;
constexpr std::uint64_t fs_read_dir = 1ULL << 3;
constexpr std::uint64_t fs_make_reg = 1ULL << 8;
constexpr std::uint64_t fs_truncate = 1ULL << 14;  // ABI 3

// Every right on the file system that the ABI knows: the first 13 (execute,
// write, read, read a directory, remove, make each kind of file) from ABI
// 1, refer (link or rename across directories) from 2, truncate from 3, ioctl
// on devices from 5.
constexpr std::uint64_t handled_fs(int abi) {
  int rights = abi >= 5 ? 16 : abi >= 3 ? 15 : abi == 2 ? 14 : 13;
  return (1ULL << rights) - 1;
}
// TCP bind and connect (the filter refuses sockets already) from ABI 4;
// abstract Unix sockets and signals to processes outside the sandbox from
// ABI 6.
constexpr std::uint64_t handled_net(int abi) {
  return abi >= 4 ? 3 : 0;
}
constexpr std::uint64_t scoped(int abi) {
  return abi >= 6 ? 3 : 0;
}

long add_rule(int ruleset, const path_beneath_attr& rule) {
  return ::syscall(SYS_landlock_add_rule, ruleset, rule_path_beneath, &rule, 0U);
}

// Opens `path` as a place in the file system, for a rule: no reading.
int open_as_path(const char* path) {
  return sys.open(path, O_PATH | O_CLOEXEC, 0);
}

// Whether the file open as `fd` is a directory.
bool is_directory(int fd) {
  struct stat file {};
  return ::fstat(fd, &file) == 0 && S_ISDIR(file.st_mode);
}

// The directory of `file`: its path up to the last slash.
path_text directory_of(std::string_view file) {
  path_text dir;
  std::size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) {
    dir.assign(".");
  } else {
    dir.assign(file.substr(0, slash == 0 ? 1 : slash));
  }
  return dir;
}

}  // namespace

int landlock_abi() {
  long abi = sys.landlock_create_ruleset(nullptr, 0, create_ruleset_version);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

landlock_rules::landlock_rules(scope what) : abi_(landlock_abi()) {
  if (abi_ == 0) return;
  std::uint64_t fs = handled_fs(abi_);
  if (what == scope::all_but_reading) fs &= ~(fs_read_file | fs_read_dir);
  ruleset_attr attr{fs, handled_net(abi_), scoped(abi_)};
  long created = sys.landlock_create_ruleset(&attr, sizeof attr, 0);
  ruleset_ = created < 0 ? -1 : static_cast<int>(created);
#ifdef KAVREL_SANITIZER_CALLS
  // LeakSanitizer's check at the end reads /proc/self/maps and lists
  // /proc/PID/task: a sanitizer build also keeps reading below /proc.
  if (what == scope::everything) allow_path("/proc", 0, fs_read_file | fs_read_dir);
#endif
}

landlock_rules::~landlock_rules() {
  if (ruleset_ >= 0) ::close(ruleset_);
}

// A rule for the file at `path`, when it can be opened: `file_rights` on a
// file, `directory_rights` on a directory (the kernel refuses rights of a
// directory on a file).
void landlock_rules::allow_path(const char* path, std::uint64_t file_rights,
                                std::uint64_t directory_rights) {
  if (ruleset_ < 0) return;
  int fd = open_as_path(path);
  if (fd < 0) return;
  std::uint64_t rights = file_rights;
  if (file_rights != directory_rights && is_directory(fd)) rights = directory_rights;
  if (rights != 0) add_rule(ruleset_, {rights, fd});
  ::close(fd);
}

void landlock_rules::allow_reading(const char* path) {
  allow_path(path, fs_read_file, fs_read_dir);
}

void landlock_rules::allow_log(const char* log_file, bool truncating_all) {
  // A file created below the directory needs both rights there; the filter
  // lets the process open files for appending only.
  std::uint64_t truncate = abi_ >= 3 ? fs_truncate : 0;
  std::uint64_t dir_rights = fs_make_reg | fs_write_file | (truncating_all ? truncate : 0);
  path_text dir = directory_of(log_file);
  allow_path(dir.c_str(), dir_rights, dir_rights);
  // A log that is a directory opens for writing no more than before.
  if (!truncating_all) allow_path(log_file, fs_write_file | truncate, fs_write_file | truncate);
}

bool landlock_rules::restrict_self() {
  return ruleset_ >= 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_landlock_restrict_self, ruleset_, 0U) == 0;
}

bool restrict_to_files(std::span<const char* const> read_files, const char* log_file) {
  landlock_rules rules(landlock_rules::scope::everything);
  for (const char* path : read_files) rules.allow_reading(path);
  rules.allow_log(log_file);
  return rules.restrict_self();
}

}  // namespace kavrel
