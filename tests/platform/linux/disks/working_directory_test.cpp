// The working directory's mount, read without a look at its filesystem: the
// same mount a stat of "." names, in one call or from the descriptor's note,
// wherever the directory is (a tmpfs, a bind mount, a mount since covered by
// another, a directory removed under the process).
#include "platform/linux/disks/WorkingDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

std::uint64_t StatMount() {
  struct statx facts {};
  EXPECT_EQ(statx(AT_FDCWD, ".", AT_STATX_DONT_SYNC, STATX_MNT_ID, &facts), 0);
  return facts.stx_mnt_id;
}

TEST(WorkingDirectory, ItsMountWhereverItIs) {
  SKIP_UNLESS_MOUNTS();
  const std::string ram = mounts.Tmpfs(), bind = mounts.BindDirectory(), covered = mounts.Tmpfs();
  ASSERT_FALSE(ram.empty() || bind.empty() || covered.empty()) << mounts.LastError();
  const std::string removed = ram + "/removed";
  ASSERT_EQ(mkdir(removed.c_str(), 0700), 0);
  const std::filesystem::path before = std::filesystem::current_path();
  struct Case {
    const char* what;
    std::string directory;
    // Done once inside, before the mount is read.
    std::function<void()> then;
  };
  const Case cases[] = {
      {"the root", "/", [] {}},
      {"a tmpfs", ram, [] {}},
      {"a bind mount", bind, [] {}},
      {"a mount covered since", covered,
       [&covered] { ASSERT_EQ(mount("none", covered.c_str(), "tmpfs", 0, nullptr), 0); }},
      {"a directory removed", removed, [&removed] { ASSERT_EQ(rmdir(removed.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir(c.directory.c_str()), 0);
    c.then();
    const std::uint64_t stat = StatMount();
    EXPECT_EQ(WorkingDirectoryMount(), stat);
    EXPECT_EQ(WorkingDirectoryMountFromNote(), stat);
    const WorkingDirectory here = ReadWorkingDirectory();
    EXPECT_EQ(here.mount, stat);
    std::filesystem::current_path(before);
  }
  umount2(covered.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace tarvole::testing
