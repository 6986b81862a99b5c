// The host keeps only the mounts of its table that can matter (root only, in a
// mount namespace of the test's own): a directory of TARVOLE_DRIVES that is a
// link into a mount the reading did not keep still shows that mount's space.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/DiskFactory.h"
#include "platform/linux/disks/MountCandidates.h"
#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

TEST(HostMountCandidates, ALinkIntoAMountNotKeptStillShowsThatMount) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  std::filesystem::create_directories(ram + "/sub/deeper");
  // More whole mounts of the tmpfs than are kept, all of them better than
  // the one the link leads into: a directory of it, far down.
  std::vector<std::string> made;
  for (std::size_t i = 0; i <= MountCandidates::kBestPerFilesystem; ++i) {
    const std::string at = mounts.Root() + "/w" + std::to_string(i);
    std::filesystem::create_directory(at);
    ASSERT_EQ(mount(ram.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0) << at;
    made.push_back(at);
  }
  const std::string far = mounts.Root() + "/a/long/way/down/to/the/directory/bound";
  std::filesystem::create_directories(far);
  ASSERT_EQ(mount((ram + "/sub").c_str(), far.c_str(), nullptr, MS_BIND, nullptr), 0);
  made.push_back(far);
  const std::string link = mounts.Root() + "/link";
  std::filesystem::create_directory_symlink(far + "/deeper", link);
  struct Unmount {
    std::vector<std::string>& made;
    ~Unmount() {
      for (auto it = made.rbegin(); it != made.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }
  } unmount{made};

  DiskOptions options;
  options.drives = "D=" + link;
  auto disks = OpenDiskAdapters(options);
  DosServices& dos = disks->Services();
  dos.BeginSurveyPass(PassRhythm::Once);
  // The tmpfs's 4 MiB, not the space of the filesystem that holds the link.
  EXPECT_EQ(dos.QueryTotalBytes(4), 4 << 20);
  dos.EndSurveyPass();
}

}  // namespace
}  // namespace tarvole::testing
