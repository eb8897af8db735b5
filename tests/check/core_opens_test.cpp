// The core's opens in kavrel-check: while they are guarded, a file the
// request program would wait on or read without end is refused (ENXIO)
// and noted, every other file opens or fails as it would; the open in use
// before comes back when the guard ends.
#include "check/common/core_opens.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <string>

#include "base/sys.hpp"
#include "harness/files.hpp"

namespace kavrel_test {
namespace {

using kavrel::check::core_opens_guarded;
using kavrel::check::refused_files;

struct open_case {
  const char* name;
  std::string path;     // '@' the test's directory
  int error;            // 0 when the open works
  const char* refusal;  // the kind noted, or none
};

TEST(CoreOpens, GuardedOpensRefuseWhatWouldBlockOrNeverEnd) {
  temp_dir dir;
  dir.write("plain", "text\n");
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  const open_case cases[] = {
      {"a regular file", "@/plain", 0, nullptr},
      {"a missing file", "@/missing", ENOENT, nullptr},
      {"a FIFO", "@/fifo", ENXIO, "a FIFO"},
      {"a device that yields bytes", "/dev/zero", ENXIO, "a device that yields bytes"},
      {"a device that ends at once", "/dev/null", 0, nullptr},
  };
  core_opens_guarded guarded;
  for (const open_case& c : cases) {
    std::string path = c.path.starts_with('@') ? dir.path() + c.path.substr(1) : c.path;
    refused_files().clear();
    errno = 0;
    int fd = kavrel::sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    EXPECT_EQ(error, c.error) << c.name;
    ASSERT_EQ(refused_files().size(), c.refusal ? 1u : 0u) << c.name;
    if (c.refusal) {
      EXPECT_EQ(refused_files()[0].path, path) << c.name;
      EXPECT_EQ(refused_files()[0].kind, c.refusal) << c.name;
    }
  }
  refused_files().clear();
}

// For the lookup, which only opens and closes a rule's files: a device
// opens as an empty file, a FIFO is still refused, and the guard refuses
// devices again once the lookup's scope ends.
TEST(CoreOpens, DevicesOpenAtOnceForTheLookup) {
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  core_opens_guarded guarded;
  auto opens = [](const std::string& path) {
    refused_files().clear();
    int fd = kavrel::sys.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0) << path;  // read as empty
    close(fd);
    return true;
  };
  {
    kavrel::check::devices_open_at_once lookup;
    EXPECT_TRUE(opens("/dev/zero"));
    EXPECT_TRUE(refused_files().empty());
    EXPECT_FALSE(opens(dir.path() + "/fifo"));
    EXPECT_EQ(refused_files().size(), 1u);
  }
  EXPECT_FALSE(opens("/dev/zero"));
  refused_files().clear();
}

TEST(CoreOpens, TheGuardPutsBackTheOpenBefore) {
  auto before = kavrel::sys.open;
  {
    core_opens_guarded guarded;
    EXPECT_EQ(kavrel::sys.open, &kavrel::check::guarded_open);
  }
  EXPECT_EQ(kavrel::sys.open, before);
}

}  // namespace
}  // namespace kavrel_test
