#include "harness/seal.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "harness/files.hpp"

namespace kavrel_test {

namespace {

std::string why_not = "the seal was not tried";

std::string failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool write_proc_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A mount namespace of the process's own, through a user namespace of its
// own when it may not have one directly (as when it does not run as root).
// In the user namespace the process keeps its user and group ids.
std::string enter_mount_namespace() {
  if (unshare(CLONE_NEWNS) == 0) return "";
  std::string direct = failed("unshare(CLONE_NEWNS)");
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return direct + "; " + failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  }
  if (!write_proc_file("/proc/self/setgroups", "deny") ||
      !write_proc_file("/proc/self/uid_map",
                       std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_proc_file("/proc/self/gid_map",
                       std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return failed("mapping the user namespace");
  }
  return "";
}

// Puts the host's root entry `name` into the new root `root`: a directory
// by a recursive bind mount, a symbolic link by a copy, any other file by a
// bind mount onto an empty file.
std::string place_entry(const std::string& root, const std::string& name) {
  std::string from = "/" + name;
  std::string to = root + "/" + name;
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return failed("lstat " + from);
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(4096);
    ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0 ||
        symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0) {
      return failed("copying the link " + from);
    }
    return "";
  }
  if (S_ISDIR(st.st_mode)) {
    if (mkdir(to.c_str(), 0755) != 0) return failed("mkdir " + to);
  } else {
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return failed("creating " + to);
    close(fd);
  }
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return failed("bind-mounting " + from);
  }
  return "";
}

// Every entry of the host's root but dormast placed in `root`, and an
// empty dormast beside them.
std::string fill_root(const std::string& root) {
  DIR* host_root = opendir("/");
  if (host_root == nullptr) return failed("opendir /");
  std::vector<std::string> names;
  while (dirent* entry = readdir(host_root)) names.push_back(entry->d_name);
  closedir(host_root);
  for (const std::string& name : names) {
    if (name == "." || name == ".." || name == "dormast") continue;
    std::string problem = place_entry(root, name);
    if (!problem.empty()) return problem;
  }
  if (mkdir((root + "/dormast").c_str(), 0755) != 0) return failed("mkdir " + root + "/dormast");
  return "";
}

// Makes `root` the root of the namespace and leaves the host's root behind
// entirely, so that no path leads back to its /dormast.
std::string change_root(const std::string& root) {
  const std::string old_root = root + "/.host-root";
  if (mkdir(old_root.c_str(), 0700) != 0) return failed("mkdir " + old_root);
  if (syscall(SYS_pivot_root, root.c_str(), old_root.c_str()) != 0) {
    return failed("pivot_root");
  }
  if (chdir("/") != 0 || umount2("/.host-root", MNT_DETACH) != 0 || rmdir("/.host-root") != 0) {
    return failed("leaving the host's root");
  }
  // The bind mount of the build tree holds the new root a second time, at
  // the mount point; that copy is of no use.
  umount2(root.c_str(), MNT_DETACH);
  return "";
}

std::string seal_at(const std::string& root) {
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return failed("getcwd");
  std::string problem = enter_mount_namespace();
  if (!problem.empty()) return problem;
  // Nothing mounted from here on may reach the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("making the mounts private");
  }
  // `root` is a directory of the build tree; the tmpfs covers it in this
  // namespace only.
  if (mount("kavrel-seal", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    return failed("mounting a tmpfs on " + root);
  }
  for (auto step : {fill_root, change_root}) {
    problem = step(root);
    if (!problem.empty()) return problem;
  }
  if (chdir(cwd.data()) != 0) return failed("chdir back");
  return "";
}

}  // namespace

std::string seal_fixed_location() {
  if (getenv("KAVREL_TEST_NO_SEAL") != nullptr) {
    why_not = "KAVREL_TEST_NO_SEAL is set";
  } else {
    why_not = seal_at(KAVREL_TEST_SEAL_ROOT);
  }
  return why_not;
}

bool sealed() {
  return why_not.empty();
}

const std::string& why_not_sealed() {
  return why_not;
}

read_only_mount::read_only_mount(const std::string& path) : path_(path) {
  check(sealed(), "a read-only mount outside the seal");
  check(mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0, "bind mount");
  // A remount keeps the flags a user namespace may not drop.
  struct statvfs st;
  check(statvfs(path.c_str(), &st) == 0, "statvfs");
  unsigned long kept =
      st.f_flag & (ST_NOSUID | ST_NODEV | ST_NOEXEC | ST_NOATIME | ST_NODIRATIME | ST_RELATIME);
  check(
      mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) == 0,
      "read-only remount");
}

read_only_mount::~read_only_mount() {
  umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace kavrel_test
