// The rights each step of the confinement handles on each Landlock ABI, and
// a ruleset that a rule could not be made for. The steps in a request run:
// e2e/confinement_test.cpp.
#include "base/landlock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "base/process.hpp"
#include "base/sys.hpp"
#include "driver/confinement_policy.hpp"
#include "harness/files.hpp"
#include "harness/in_child.hpp"

namespace kavrel {
namespace {

using namespace landlock_right;

// Every right of ABI 1 that is neither reading nor writing a file.
constexpr std::uint64_t removing_and_making = 0x1FF3 & ~(write_file | execute);

// With the system-call filter in place, which refuses truncation, neither
// step handles it; without, both do.
TEST(LandlockRights, EachStepOnEachAbi) {
  constexpr std::uint64_t start_rights = execute | write_file | removing_and_making;
  const struct {
    int abi;
    confinement_step step;
    bool filtered;
    std::uint64_t handled;
  } cases[] = {
      {0, confinement_step::start, true, 0},
      {0, confinement_step::rule, true, 0},
      {0, confinement_step::start, false, 0},
      {1, confinement_step::start, true, start_rights},
      {1, confinement_step::rule, true, 0x1FFF},
      {1, confinement_step::start, false, start_rights},
      {1, confinement_step::rule, false, 0x1FFF},
      {2, confinement_step::start, true, start_rights | refer},
      {2, confinement_step::rule, true, 0x3FFF},
      {3, confinement_step::start, true, start_rights | refer},
      {3, confinement_step::rule, true, 0x3FFF},
      {3, confinement_step::start, false, start_rights | refer | truncate},
      {3, confinement_step::rule, false, 0x7FFF},
      {4, confinement_step::start, true, start_rights | refer},
      {5, confinement_step::start, true, start_rights | refer},
      {5, confinement_step::rule, true, 0xBFFF},
      {5, confinement_step::start, false, start_rights | refer | truncate},
      {5, confinement_step::rule, false, 0xFFFF},
      {11, confinement_step::start, true, start_rights | refer},
      {11, confinement_step::rule, true, 0xBFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        file_policy::handled_in(c.step, c.abi, file_policy::start_shape::log_folders, c.filtered),
        c.handled)
        << "ABI " << c.abi << (c.step == confinement_step::start ? ", start" : ", rule")
        << (c.filtered ? "" : ", no filter");
  }
}

TEST(LandlockRights, UnneededOnlyWhereTheRequestCannotReachThePlace) {
  const struct {
    int error;
    bool unneeded;
  } cases[] = {
      {ENOENT, true},  {ENOTDIR, true}, {EACCES, true},  {ELOOP, true}, {ENAMETOOLONG, true},
      {EMFILE, false}, {ENFILE, false}, {ENOMEM, false}, {EIO, false},  {EINTR, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(landlock_rule_unneeded(c.error), c.unneeded) << std::strerror(c.error);
  }
}

// The place of the rule fails to open with open_errno.
struct place_fake {
  static inline std::string path;
  static inline int open_errno = 0;
  static int open(const char* name, int flags, mode_t mode) {
    if (path == name) return errno = open_errno, -1;
    return real_sys_calls().open(name, flags, mode);
  }
};

// A ruleset granting writing in one folder only, whose rule's place fails
// to open: taken on where the place needs no rule, so that writing
// elsewhere is refused; left off otherwise, so that nothing is refused.
TEST(LandlockRuleset, TakenOnOnlyWhole) {
  if (landlock_abi() == 0) GTEST_SKIP() << "the kernel has no Landlock";
  const struct {
    const char* name;
    int open_errno;
    const char* expected;
  } cases[] = {
      {"every rule made", 0, "taken on, writing elsewhere refused"},
      {"the place missing", ENOENT, "taken on, writing elsewhere refused"},
      {"the place out of reach", EACCES, "taken on, writing elsewhere refused"},
      {"no descriptor left", EMFILE, "left off, writing elsewhere allowed"},
      {"no memory", ENOMEM, "left off, writing elsewhere allowed"},
  };
  for (const auto& c : cases) {
    kavrel_test::temp_dir folder, elsewhere;
    place_fake::path = c.open_errno == 0 ? "" : folder.path();
    place_fake::open_errno = c.open_errno;
    std::string other = elsewhere.path() + "/file";
    kavrel_test::child_result r = kavrel_test::run_in_child([&] {
      sys.open = place_fake::open;
      int abi = landlock_abi();
      landlock_ruleset rules(abi, file_policy::handled_in(confinement_step::start, abi));
      rules.allow(folder.path().c_str(), file_policy::log_folder);
      bool taken = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && rules.restrict_self();
      int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      reply_out.put(taken ? "taken on" : "left off");
      reply_out.put(fd >= 0 ? ", writing elsewhere allowed" : ", writing elsewhere refused");
    });
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

// A log folder ruled in the first step and kept open: a later ruleset made
// from that descriptor grants writing in the same folder, with no open of
// its own. Only a directory is kept; a place that is none, or missing, or
// that could not be opened is not, and the first ruleset is what it would
// be without keeping.
std::string writing(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  return fd >= 0 ? "allowed" : "refused";
}

TEST(LandlockRuleset, KeepsTheDirectoryItRuled) {
  if (landlock_abi() == 0) GTEST_SKIP() << "the kernel has no Landlock";
  const struct {
    const char* name;
    bool a_file;
    int open_errno;
    const char* expected;
  } cases[] = {
      {"a directory", false, 0, "kept, taken on twice, there allowed, elsewhere refused"},
      {"a file in its place", true, 0, "not kept, taken on, there refused, elsewhere refused"},
      {"the place missing", false, ENOENT, "not kept, taken on, there refused, elsewhere refused"},
      {"no descriptor left", false, EMFILE, "not kept, left off, there allowed, elsewhere allowed"},
  };
  for (const auto& c : cases) {
    kavrel_test::temp_dir dir, elsewhere;
    std::string place = c.a_file ? dir.write("log", "") : dir.path();
    std::string there = c.a_file ? place : place + "/kavrel.log";
    place_fake::path = c.open_errno == 0 ? "" : place;
    place_fake::open_errno = c.open_errno;
    kavrel_test::child_result r = kavrel_test::run_in_child([&] {
      sys.open = place_fake::open;
      int abi = landlock_abi();
      std::uint64_t handled = file_policy::handled_in(confinement_step::start, abi);
      landlock_ruleset first(abi, handled);
      int kept = first.allow_keeping_directory(place.c_str(), file_policy::log_folder);
      bool taken = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && first.restrict_self();
      reply_out.put(kept >= 0 ? "kept, " : "not kept, ");
      if (kept >= 0) {
        landlock_ruleset second(abi, handled);
        second.allow_directory(kept, file_policy::log_folder);
        taken = taken && second.restrict_self();
      }
      reply_out.put(!taken ? "left off" : kept >= 0 ? "taken on twice" : "taken on");
      reply_out.put(", there " + writing(there) + ", elsewhere " +
                    writing(elsewhere.path() + "/file"));
    });
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
