// A sector read by the program itself: only from a fixed local disk, only
// what the kernel holds in memory, never waiting. A node that is no such
// device (a FIFO, a file, another device) is left to a helper unopened; a
// device the system refuses is not ready; a sector not in memory, or past the
// end, goes to a helper.
#include "platform/linux/disks/SectorProbe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

BlockDevice Device(const std::string& name, bool removable = false, bool disc = false) {
  BlockDevice d;
  d.known = true;
  d.name = name;
  d.node = "/dev/" + name;
  d.removable = removable;
  d.disc = disc;
  return d;
}

TEST(SectorProbe, OnlyFixedLocalDisksAreOpenedHere) {
  struct Case {
    BlockDevice device;
    bool here;
  };
  const Case cases[] = {
      {Device("sda"), true},        {Device("sda1"), true},       {Device("vda"), true},
      {Device("xvdb2"), true},      {Device("nvme0n1p2"), true},  {Device("mmcblk0p1"), true},
      {Device("loop3"), true},      {Device("dm-0"), true},       {Device("md127"), true},
      {Device("zram0"), true},      {Device("ram1"), true},       {Device("pmem0"), true},
      // Removable, optical, network-backed, floppy, unknown drivers.
      {Device("sdb", true), false}, {Device("sr0", false, true), false}, {Device("vda", false, true), false},
      {Device("nbd0"), false},      {Device("rbd0"), false},      {Device("drbd1"), false},
      {Device("fd0"), false},       {Device("sd"), false},        {Device("loop"), false},
      {Device("sdA"), false},       {Device("ubda"), false},      {BlockDevice{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(OpensWithoutWaiting(c.device), c.here) << c.device.name;
}

TEST(SectorProbe, ANodeThatIsNoSuchDeviceIsLeftUnopened) {
  char name[] = "/tmp/tarvole-sector-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string dir = name;
  // A FIFO would hold an open for reading until a writer came.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  close(open((dir + "/file").c_str(), O_WRONLY | O_CREAT, 0600));
  std::string out = "left over";
  for (const char* node : {"fifo", "file", "gone"}) {
    BlockDevice d = Device("sda");
    d.node = dir + "/" + node;
    d.major = 8;
    const SectorHere got = ReadSectorHere(d, 0, out);
    EXPECT_EQ(got, std::string(node) == "gone" ? SectorHere::Refused : SectorHere::AskHelper) << node;
    EXPECT_TRUE(out.empty()) << node;
  }
  // Not a fixed local disk: not even looked at.
  BlockDevice removable = Device("sdb", true);
  removable.node = dir + "/gone";
  EXPECT_EQ(ReadSectorHere(removable, 0, out), SectorHere::AskHelper);
  std::filesystem::remove_all(dir);
}

// A loop device on an image whose first sector the test wrote: what the
// kernel holds of it is read, what it does not is left to a helper; another
// user, whom the node does not let in, is refused outright.
TEST(SectorProbe, ALoopDeviceIsReadFromMemoryOrNotAtAll) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string image = mounts.Root() + "/sectors.img";
  std::array<char, 4096> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 + 5);
  {
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), 0), static_cast<ssize_t>(block.size()));
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);
  }
  std::string loop;
  ASSERT_EQ(RunProgram({"losetup", "-f", "--show", image}, &loop), 0) << loop;
  loop = loop.substr(0, loop.find('\n'));
  struct stat st;
  ASSERT_EQ(stat(loop.c_str(), &st), 0);
  BlockDevice d = Device(loop.substr(loop.rfind('/') + 1));
  d.major = major(st.st_rdev);
  d.minor = minor(st.st_rdev);
  // Held open meanwhile, as a mounted filesystem holds its device: the
  // kernel keeps what was read of it.
  const int held = open(loop.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  std::string out;
  const SectorHere first = ReadSectorHere(d, 1, out);
  EXPECT_TRUE(first == SectorHere::AskHelper ||
              (first == SectorHere::Read && out == std::string(block.data() + 512, 512)));
  char whole[4096];
  ASSERT_EQ(pread(held, whole, sizeof whole, 0), static_cast<ssize_t>(sizeof whole));
  EXPECT_EQ(ReadSectorHere(d, 0, out), SectorHere::Read);
  EXPECT_EQ(out, std::string(block.data(), 512));
  EXPECT_EQ(ReadSectorHere(d, 1, out), SectorHere::Read);
  EXPECT_EQ(out, std::string(block.data() + 512, 512));
  // Past the end of the device: nothing to read here.
  EXPECT_EQ(ReadSectorHere(d, 1 << 20, out), SectorHere::AskHelper);
  // Another user: refused by the node's permissions, no helper needed.
  const pid_t child = fork();
  if (child == 0) {
    std::string mine;
    _exit(setgid(65534) == 0 && setuid(65534) == 0 && ReadSectorHere(d, 0, mine) == SectorHere::Refused ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0) << "another user is refused outright";
  close(held);
  RunProgram({"losetup", "-d", loop});
}

}  // namespace
}  // namespace tarvole::testing
