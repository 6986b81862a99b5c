// The host keeps only the mounts of its table that can matter (root only, in a
// mount namespace of the test's own), and still: a directory of TARVOLE_DRIVES
// that is a link into a mount the reading would not keep shows that mount's
// space, and a working directory in such a mount makes its filesystem's drive
// the current one.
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

// A tmpfs mounted whole at more places than are kept, all of them better for
// a letter than the one that matters: a directory of it bound far down.
struct FarBind {
  MountFixture mounts;
  std::string ram, far;
  std::vector<std::string> made;

  bool Make() {
    ram = mounts.Tmpfs(4);
    if (ram.empty()) return false;
    std::filesystem::create_directories(ram + "/sub/deeper");
    for (std::size_t i = 0; i <= MountCandidates::kBestPerFilesystem; ++i) {
      const std::string at = mounts.Root() + "/w" + std::to_string(i);
      std::filesystem::create_directory(at);
      if (mount(ram.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
      made.push_back(at);
    }
    far = mounts.Root() + "/a/long/way/down/to/the/directory/bound";
    std::filesystem::create_directories(far);
    if (mount((ram + "/sub").c_str(), far.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    made.push_back(far);
    return true;
  }
  ~FarBind() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
};

std::unique_ptr<DiskAdapters> Open(const std::string& drives) {
  DiskOptions options;
  options.drives = drives;
  return OpenDiskAdapters(options);
}

TEST(HostMountCandidates, ALinkIntoAMountNotKeptStillShowsThatMount) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  FarBind bind;
  ASSERT_TRUE(bind.Make()) << bind.mounts.LastError();
  const std::string link = bind.mounts.Root() + "/link";
  std::filesystem::create_directory_symlink(bind.far + "/deeper", link);

  auto disks = Open("D=" + link);
  DosServices& dos = disks->Services();
  dos.BeginSurveyPass(PassRhythm::Once);
  // The tmpfs's 4 MiB, not the space of the filesystem that holds the link.
  EXPECT_EQ(dos.QueryTotalBytes(4), 4 << 20);
  dos.EndSurveyPass();
}

TEST(HostMountCandidates, AWorkingDirectoryInAMountNotKeptIsOnItsFilesystemsDrive) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  FarBind bind;
  ASSERT_TRUE(bind.Make()) << bind.mounts.LastError();
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(chdir((bind.far + "/deeper").c_str()), 0);
  auto disks = Open("C=/;D=" + bind.ram);
  const Text current = disks->Services().QueryCurrentDrive();
  std::filesystem::current_path(before);
  // The tmpfs's drive, not the root filesystem's.
  EXPECT_EQ(current, "D");
}

}  // namespace
}  // namespace tarvole::testing
