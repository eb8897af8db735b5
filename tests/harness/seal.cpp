#include "harness/seal.hpp"

#include <cerrno>
#include <cstdint>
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
    return direct + "; " + failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)") +
           "; run the tests as root with CAP_SYS_ADMIN (a container: --cap-add SYS_ADMIN and a "
           "seccomp profile that allows unshare and mount, or --privileged), or let users make "
           "user namespaces (sysctl user.max_user_namespaces=10000 "
           "kernel.unprivileged_userns_clone=1, and kernel.apparmor_restrict_unprivileged_userns=0 "
           "under AppArmor; a chroot refuses them to all but root)";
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

// statmount(2), newer than the C library's headers: a request for the
// basic facts of one mount, and the start of its answer.
struct mount_request {
  std::uint32_t size;
  std::uint32_t spare;
  std::uint64_t mount_id;
  std::uint64_t wanted;
};
struct mount_facts {
  std::uint32_t size;
  std::uint32_t spare;
  std::uint64_t mask;
  std::uint32_t device_major;
  std::uint32_t device_minor;
  std::uint64_t magic;
  std::uint32_t superblock_flags;
  std::uint32_t file_system_type;
  std::uint64_t mount_id;
  std::uint64_t parent_id;
  std::uint32_t old_mount_id;
  std::uint32_t old_parent_id;
  std::uint64_t attributes;
  std::uint64_t propagation;
  std::uint64_t more[60];
};
constexpr long statmount_call = 457;
constexpr std::uint64_t statmount_basic = 0x2;
constexpr unsigned statx_unique_mount_id = 0x4000;

// Empty when a mount on `path` stays in this namespace; otherwise why it
// may not (the mount `path` lies on passes mounts on to its peers, or
// nothing tells whether it does).
std::string shared_with_host(const char* path) {
  const std::string unknown = std::string(
      "the root directory is not a mount point, and whether the mount it lies on "
      "passes mounts on to the host cannot be told (statmount, Linux 6.8): ");
  struct statx st;
  if (statx(AT_FDCWD, path, 0, statx_unique_mount_id, &st) != 0) return failed(unknown + "statx");
  if ((st.stx_mask & statx_unique_mount_id) == 0) return unknown + "no unique mount id";
  mount_request request{sizeof(mount_request), 0, st.stx_mnt_id, statmount_basic};
  mount_facts facts{};
  if (syscall(statmount_call, &request, &facts, sizeof facts, 0) != 0) {
    return failed(unknown + "statmount");
  }
  if ((facts.propagation & MS_SHARED) != 0) {
    return "the root directory is not a mount point, and the mount it lies on is shared with "
           "the host's namespace, where a mount of the seal would appear too";
  }
  return "";
}

// Whether the root directory is the root of a mount; in a chroot it is
// mostly not.
bool root_is_mount_point() {
  struct statx st;
  if (statx(AT_FDCWD, "/", 0, STATX_BASIC_STATS, &st) != 0) return true;
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Makes every mount of the namespace private, so that nothing mounted from
// here on reaches the host's namespace. Where the root is not a mount point
// (a chroot), the mount it lies on cannot be named: the root is mounted onto
// itself first and entered, which is safe only while that mount passes no
// mount on to the host (shared_with_host).
std::string make_mounts_private() {
  if (!root_is_mount_point()) {
    std::string shared = shared_with_host("/");
    if (!shared.empty()) {
      return shared +
             "; run them in a mount namespace of their own whose mounts are private (as root: "
             "unshare --mount chroot DIR ...), or make the root a mount point before entering it "
             "(mount --bind DIR DIR)";
    }
    if (mount("/", "/", nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      return failed("bind-mounting the root onto itself");
    }
    // "/.." from the root steps onto the mount that now covers it.
    if (chdir("/..") != 0 || chroot(".") != 0) return failed("entering the root's own mount");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("making the mounts private");
  }
  return "";
}

std::string seal_at(const std::string& root) {
  std::vector<char> cwd(4096);
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return failed("getcwd");
  std::string problem = enter_mount_namespace();
  if (!problem.empty()) return problem;
  problem = make_mounts_private();
  if (!problem.empty()) return problem;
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
    why_not = "KAVREL_TEST_NO_SEAL is set; unset it";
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
