// The host's register-level answers to the classifier, one service at a time,
// on a recorded mount table: none of them needs the filesystems to be there.
#include "platform/linux/HostDosMachine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include "platform/linux/DiskFactory.h"
#include "platform/linux/disks/MountTable.h"
#include "support/MountFixture.h"
#include "survey/ClassifyDrive.h"

namespace tarvole::testing {
namespace {

class HostDosMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tarvole-machine-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    tablePath_ = name;
    std::ofstream out(tablePath_);
    // Device numbers that no real device has, so that sysfs knows none of them.
    out << "22 1 0:900 / / rw - ext4 /dev/nonexistent-root rw\n"                              // C:
           "23 22 0:901 / /mnt/cd rw - fuse.fuseiso fuseiso rw\n"                                 // D:
           "24 22 0:902 / /mnt/image rw - btrfs /dev/nonexistent-loop rw,compress=zstd:3\n"        // E:
           "25 22 0:903 / /mnt/nas rw - nfs4 nas:/export rw\n"                                      // F:
           "26 22 0:904 / /mnt/ssh rw - fuse.sshfs jean@serveur: rw\n"                             // G:
           "27 22 0:905 / /run/ram rw - tmpfs tmpfs rw\n"                                          // H:
           "28 22 259:9907 /srv/partage /mnt/partage rw - ext4 /dev/nonexistent-disk rw\n"            // local, D: onward
           "29 22 0:906 / /mnt/ramfs rw - ramfs ramfs rw\n";
    out.close();
    // Default order: C: /, then block devices (D: the compressed btrfs, then E: a
    // directory of a disk mounted nowhere else),
    // network (nas, ssh), the rest (cd, tmpfs, ramfs).
    DiskOptions options;
    options.mountTable = tablePath_;
    disks_ = OpenDiskAdapters(options);
  }
  void TearDown() override {
    disks_.reset();
    unlink(tablePath_.c_str());
  }

  DosMachine& M() { return disks_->Machine(); }
  Registers Call21(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0,
                   std::span<std::uint8_t> buffer = {}) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    M().Int21(r, buffer);
    return r;
  }
  Registers Call2F(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.si = 0x1111;
    r.di = 0x2222;
    M().Int2F(r);
    return r;
  }

  std::string tablePath_;
  std::unique_ptr<DiskAdapters> disks_;
};

// C: /   D: /mnt/image   E: /mnt/partage   F: /mnt/nas   G: /mnt/ssh
// H: /mnt/cd   I: /run/ram   J: /mnt/ramfs   K: none
enum : std::uint8_t { C = 3, D, E, F, G, H, I, J, K };

TEST_F(HostDosMachineTest, RemoteAndRemovableQueries) {
  struct Case {
    std::uint8_t drive;
    bool fails;
    std::uint16_t dx;
  };
  const Case cases[] = {
      {C, false, 0},      {D, false, 0},      {E, false, 0x8000}, {F, false, 0x1000}, {G, false, 0x1000},
      {H, false, 0},      {I, false, 0},      {J, false, 0},      {K, true, 0},       {1, true, 0},
  };
  for (const Case& c : cases) {
    const Registers remote = Call21(0x4409, c.drive);
    EXPECT_EQ(remote.carry, c.fails) << int(c.drive);
    if (!c.fails) {
      EXPECT_EQ(remote.dx, c.dx) << int(c.drive);
    }
    const Registers removable = Call21(0x4408, c.drive);
    EXPECT_EQ(removable.carry, c.fails) << int(c.drive);
    if (!c.fails) {
      EXPECT_EQ(removable.al(), 1) << int(c.drive);  // no device in sysfs: fixed
    }
  }
}

TEST_F(HostDosMachineTest, MultiplexAnswers) {
  // Diskreet: nothing resident, registers unchanged.
  Registers r = Call2F(0xFE00, 0, 0, 0);
  EXPECT_EQ(r.ax, 0xFE00);
  EXPECT_EQ(r.si, 0x1111);
  EXPECT_EQ(r.di, 0x2222);
  // MSCDEX is there for the disc image: one drive, H:.
  r = Call2F(0x1500, 0);
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(r.cx, H - 1);
  for (std::uint8_t d = C; d <= K; ++d) {
    r = Call2F(0x150B, 0, static_cast<std::uint16_t>(d - 1));
    EXPECT_EQ(r.bx, 0xADAD);
    EXPECT_EQ(r.ax != 0, d == H) << int(d);
    // DoubleSpace, for the compressed btrfs: compressed itself, the rest their own hosts.
    r = Call2F(0x4A11, 0x0001, 0, static_cast<std::uint16_t>(d - 1));
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), d == D ? 0x80 | (d - 1) : d - 1) << int(d);
  }
}

TEST_F(HostDosMachineTest, DeviceServicesFailWhereDosWould) {
  // The Diskreet device cannot be opened: no encrypted volume.
  std::array<std::uint8_t, 9> name{'@', 'D', 'S', 'K', 'R', 'E', 'E', 'T', 0};
  EXPECT_TRUE(Call21(0x3D02, 0, 0, 0, name).carry);
  // The Stacker driver's IOCTL read: nobody answers.
  std::array<std::uint8_t, 12> request{};
  request.fill(0xFF);
  const auto before = request;
  EXPECT_TRUE(Call21(0x4404, C, 12, 0, request).carry);
  EXPECT_EQ(request, before);
  // Generic IOCTL: RAM-backed filesystems refuse, the others give a block with
  // media type 0.
  for (std::uint8_t d = C; d <= K; ++d) {
    std::array<std::uint8_t, 40> block;
    block.fill(0xEE);
    const Registers r = Call21(0x440D, d, 0x0860, 0, block);
    EXPECT_EQ(r.carry, d == I || d == J || d == K) << int(d);
    if (!r.carry) {
      EXPECT_EQ(block[6], 0) << int(d);
    }
  }
  // No device to read a boot sector from.
  std::array<std::uint8_t, 10> packet{0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  std::array<std::uint8_t, 512> sector{};
  Registers r;
  r.ax = C - 1;
  r.cx = 0xFFFF;
  M().Int25(r, packet, sector);
  EXPECT_TRUE(r.carry);
}

TEST_F(HostDosMachineTest, DiskParametersAsForAHardDisk) {
  Registers r = Call21(0x1C00, 0, 0, C);
  EXPECT_EQ(M().ReadFarByte(r.ds, r.bx), 0xF8);
  r = Call21(0x3200, 0, 0, C);
  EXPECT_EQ(r.al(), 0);
  EXPECT_NE(M().ReadFarByte(r.ds, static_cast<std::uint16_t>(r.bx + 0x0B)), 2);
  // No drive: AL FFh from both.
  EXPECT_EQ(Call21(0x1C00, 0, 0, K).al(), 0xFF);
  EXPECT_EQ(Call21(0x3200, 0, 0, K).al(), 0xFF);
  // The current drive: C: when no letter holds the working directory's
  // filesystem root, as here where "/" is C:.
  EXPECT_EQ(Call21(0x1900).al(), C - 1);
}

// The boot sector of a loop disk, read through its block device: 512 bytes at
// most, never past the caller's buffer. ext4 leaves its first sector alone, so
// the test can write a boot sector with the signature there.
TEST(HostDosMachineDevice, AbsoluteReadOfTheBootSector) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string disk = mounts.Ext4("BOOT");
  ASSERT_FALSE(disk.empty()) << mounts.LastError();
  std::string loop, image;
  for (const MountEntry& e : ReadMountTable()) {
    if (e.target == disk) loop = e.source;
  }
  // Written through the image file behind the loop device.
  std::ifstream backing("/sys/block/" + loop.substr(loop.rfind('/') + 1) + "/loop/backing_file");
  std::getline(backing, image);
  std::array<std::uint8_t, 512> boot{};
  for (std::size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::array<std::uint8_t, 8> signature{0xCD, 0x13, 0xCD, 0x14, 0xCD, 0x01, 0xCD, 0x03};
  std::copy(signature.begin(), signature.end(), boot.begin() + 0x1F0);
  const int fd = open(image.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << image;
  ASSERT_EQ(pwrite(fd, boot.data(), boot.size(), 0), 512);
  close(fd);

  DiskOptions options;
  options.drives = "D=" + disk;
  auto disks = OpenDiskAdapters(options);
  std::array<std::uint8_t, 10> packet{0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  for (std::size_t size : {512u, 100u}) {
    std::vector<std::uint8_t> memory(size + 16, 0xAB);
    Registers r;
    r.ax = 3;  // D:, 0-based
    r.cx = 0xFFFF;
    disks->Machine().Int25(r, packet, std::span<std::uint8_t>(memory.data(), size));
    ASSERT_FALSE(r.carry) << size;
    EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + static_cast<long>(size), boot.begin())) << size;
    EXPECT_TRUE(std::all_of(memory.begin() + static_cast<long>(size), memory.end(), [](auto b) { return b == 0xAB; }));
  }
  EXPECT_EQ(ClassifyDrive(disks->Machine(), 4), BootSignatureDrive);
}

}  // namespace
}  // namespace tarvole::testing
