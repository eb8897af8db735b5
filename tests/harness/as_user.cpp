/*
 * Starts programs under an unprivileged identity and arranges the process's mounts so that this
 * identity meets the files a test intends. The user is looked up once and shared by the launcher
 * and the tree mount: as root, programs go through a helper binary that switches ids, otherwise
 * they start directly. Mounts are made only in a sealed process and are tied to the lifetime of
 * their objects.
 */
#include "harness/as_user.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness/seal.hpp"

namespace kavrel_test {

namespace {

web_user find_web_user() {
  web_user user;
  user.taken_on = geteuid() == 0;
  const passwd* entry = user.taken_on ? getpwnam("nobody") : getpwuid(geteuid());
  check(entry != nullptr, user.taken_on ? "no user 'nobody' in the user database"
                                        : "the tests' user is not in the user database");
  user.name = entry->pw_name;
  user.uid = entry->pw_uid;
  user.gid = user.taken_on ? entry->pw_gid : getegid();
  return user;
}

// The folder that holds `a` and `b`, both absolute.
std::string common_folder(const std::string& a, const std::string& b) {
  // `end` is the last slash inside the shared prefix, so half-equal names do not count: /a/build/x
  // and /a/bin/y share "/a/b" and give /a. Paths that share only the root give an empty string.
  std::size_t end = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '/') end = i;
  }
  return a.substr(0, end);
}

// The first folder above `path` (or `path` itself) that others cannot
// enter, empty when there is none.
std::string first_closed_folder(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    struct stat st;
    check(stat(folder.c_str(), &st) == 0, "stat of a folder of the build tree");
    if ((st.st_mode & S_IXOTH) == 0) return folder;
    if (slash == std::string::npos) return "";
  }
}

}  // namespace

const web_user& web_server_user() {
  static const web_user user = find_web_user();
  return user;
}

run_result run_as_web_user(const std::string& path, const run_options& options) {
  const web_user& user = web_server_user();
  if (!user.taken_on) return run_program(path, options);
  run_options as = options;
  // The helper takes UID GID -- PROGRAM first, then the caller's arguments; all other options stay
  // as copied.
  as.args = {std::to_string(user.uid), std::to_string(user.gid), "--", path};
  as.args.insert(as.args.end(), options.args.begin(), options.args.end());
  return run_program(KAVREL_AS_USER, as);
}

reachable_build_tree::reachable_build_tree() {
  if (!web_server_user().taken_on) return;
  std::string tree = common_folder(program_path(), check_program_path());
  for (const std::string& more : {accepted_homes_file(), std::string(KAVREL_AS_USER)}) {
    // The added slash lets the tree itself count as shared: /b/t/ against /b/t/x gives /b/t, while
    // /b/t without it would shrink to /b.
    tree = common_folder(tree + "/", more);
  }
  std::string closed = first_closed_folder(tree);
  if (closed.empty()) return;
  check(sealed(), "a tmpfs over the build tree's folders outside the seal");
  // Opened before the tmpfs hides the tree; the descriptor still leads to it afterwards, through
  // /proc/self/fd.
  int held = open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  check(held >= 0, "open the build tree");
  check(mount("kavrel-reach", closed.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0,
        "mount a tmpfs over a closed folder");
  covered_ = closed;
  // Rebuilds the path inside the empty tmpfs: with /root closed and the tree at /root/src/build,
  // it makes /root/src, then /root/src/build.
  for (std::size_t slash = tree.find('/', closed.size() + 1);; slash = tree.find('/', slash + 1)) {
    mkdir(tree.substr(0, slash).c_str(), 0755);
    if (slash == std::string::npos) break;
  }
  std::string source = "/proc/self/fd/" + std::to_string(held);
  bool bound = mount(source.c_str(), tree.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  close(held);
  check(bound, "bind the build tree back");
}

reachable_build_tree::~reachable_build_tree() {
  if (!covered_.empty()) umount2(covered_.c_str(), MNT_DETACH);
}

unreadable_stand_in::unreadable_stand_in(const std::string& path) : path_(path) {
  check(sealed(), "a stand-in file outside the seal");
  std::string copy = scratch_.write("stand-in", read_file(path));
  check(chmod(copy.c_str(), 0) == 0, "chmod the stand-in");
  check(mount(copy.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0, "bind the stand-in");
}

// Runs before `scratch_` is destroyed, so the copy is unbound before its directory is removed.
unreadable_stand_in::~unreadable_stand_in() {
  umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace kavrel_test
