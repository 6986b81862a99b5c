// The mount fixture itself: each kind of mount appears with its type, and nothing
// of it is left once the fixture is gone.
#include "support/MountFixture.h"

#include "platform/linux/disks/MountTable.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvole::testing {
namespace {

// From the mount table alone: the blocking mount must not be looked at.
std::string TypeOf(const std::string& target) {
  std::string type;
  for (const MountEntry& e : ReadMountTable()) {
    if (e.target == target) type = e.fsType;
  }
  return type;
}

TEST(MountFixture, MountsEachKindAndRemovesEverything) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  std::string root;
  std::vector<std::pair<std::string, std::string>> made;  // target, expected type
  {
    MountFixture mounts;
    root = mounts.Root();
    ASSERT_FALSE(root.empty());
    auto add = [&](const std::string& target, const std::string& type) {
      ASSERT_FALSE(target.empty()) << mounts.LastError();
      made.emplace_back(target, type);
    };
    add(mounts.Ext4("HOTE DISQUE"), "ext4");
    add(mounts.Tmpfs(), "tmpfs");
    add(mounts.Squashfs(), "squashfs");
    add(mounts.BindDirectory(), TypeOf("/"));
    add(mounts.BindFile(), TypeOf("/"));
    if (MountFixture::WhyNoFuse().empty()) {
      add(mounts.FuseIso(), "fuse.fuseiso");
      add(mounts.Fuse(false, "sshfs"), "fuse.sshfs");
      add(mounts.Fuse(true), "fuse.tarvole_test_fuse");  // libfuse names the type after the program
    }
    for (const auto& [target, type] : made) {
      EXPECT_TRUE(IsMountPoint(target)) << target;
      EXPECT_EQ(TypeOf(target), type) << target;
    }
    std::string label;
    RunProgram({"findmnt", "-n", "-o", "LABEL", "--mountpoint", made[0].first}, &label);
    EXPECT_EQ(label, "HOTE DISQUE\n");
  }
  for (const auto& [target, type] : made) EXPECT_FALSE(IsMountPoint(target)) << target;
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace tarvole::testing
