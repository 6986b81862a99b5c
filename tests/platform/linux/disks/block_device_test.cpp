// What sysfs says of the device behind a mount, on a small sysfs tree made for
// the test: encrypted volumes (also under LVM), removable disks and their
// partitions, optical drives, compressed memory. The same tree drives the
// classifier's codes for kinds of drive that cannot be mounted here.
#include "platform/linux/disks/BlockDevice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/linux/DiskFactory.h"
#include "survey/ClassifyDrive.h"

namespace tarvole::testing {
namespace {
namespace fs = std::filesystem;

class FakeSysfs {
 public:
  FakeSysfs() {
    char name[] = "/tmp/tarvole-sysfs-XXXXXX";
    root_ = mkdtemp(name);
    fs::create_directories(root_ / "dev" / "block");
  }
  ~FakeSysfs() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A block device at devices/<path> (a disk, or disk/partition), numbered major:minor.
  // Its node is named after it unless `node` says otherwise.
  fs::path Add(const std::string& path, int major, int minor, const std::string& removable = "0",
               std::string node = "") {
    const fs::path dir = root_ / "devices" / path;
    fs::create_directories(dir / "slaves");
    const std::string name = node.empty() ? dir.filename().string() : node;
    const bool partition = path.find('/') != std::string::npos;
    Write(dir / "uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) + "\nDEVNAME=" + name +
                              "\nDEVTYPE=" + (partition ? "partition" : "disk") + "\n");
    if (partition) {
      Write(dir / "partition", "1");
    } else {
      Write(dir / "removable", removable);
    }
    // As the kernel makes them: relative, "../../devices/...".
    const fs::path link = root_ / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    fs::create_directory_symlink(fs::relative(dir, link.parent_path()), link);
    return dir;
  }
  void DmUuid(const fs::path& dir, const std::string& uuid) {
    fs::create_directories(dir / "dm");
    Write(dir / "dm" / "uuid", uuid);
  }
  void Slave(const fs::path& dir, const fs::path& slave) {
    fs::create_directory_symlink(fs::relative(slave, dir / "slaves"), dir / "slaves" / slave.filename());
  }
  std::string Root() const { return root_.string(); }

 private:
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << '\n'; }
  fs::path root_;
};

MountEntry Mounted(std::uint32_t major, std::uint32_t minor) {
  MountEntry e;
  e.major = major;
  e.minor = minor;
  e.fsType = "ext4";
  return e;
}

TEST(BlockDevice, WhatSysfsTells) {
  FakeSysfs sysfs;
  const auto crypt = sysfs.Add("dm-0", 253, 0);
  sysfs.DmUuid(crypt, "CRYPT-LUKS2-0123456789abcdef-luks");
  const auto lvm = sysfs.Add("dm-1", 253, 1);
  sysfs.DmUuid(lvm, "LVM-AbCdEf");
  sysfs.Slave(lvm, crypt);
  const auto plainLvm = sysfs.Add("dm-2", 253, 2);
  sysfs.DmUuid(plainLvm, "LVM-GhIjKl");
  sysfs.DmUuid(sysfs.Add("dm-3", 253, 3), "CRYPT-PLAIN-abcdef-disk");
  sysfs.Add("dm-3/dm-3p1", 253, 4);
  sysfs.Add("sdb", 8, 16, "1");
  sysfs.Add("sdb/sdb1", 8, 17);
  sysfs.Add("sda", 8, 0, "0");
  sysfs.Add("sr0", 11, 0, "1");
  sysfs.Add("zram0", 252, 0);
  sysfs.Add("ram0", 1, 0);
  // RAID over an encrypted device, a partition of it, a cache over a plain one.
  sysfs.Slave(sysfs.Add("md0", 9, 0), crypt);
  sysfs.Add("md0/md0p1", 259, 0);
  sysfs.Slave(sysfs.Add("bcache0", 250, 0), sysfs.Add("sdc", 8, 32));
  // A "/" in the kernel's name of a device is a "!" in sysfs.
  sysfs.Add("cciss!c0d0", 104, 0, "0", "cciss/c0d0");

  struct Case {
    std::uint32_t major, minor;
    bool known, encrypted, removable, disc, zram, ramDisk;
    const char* node;
  };
  const Case cases[] = {
      {253, 0, true, true, false, false, false, false, "/dev/dm-0"},
      {253, 1, true, true, false, false, false, false, "/dev/dm-1"},  // LVM on LUKS
      {253, 2, true, false, false, false, false, false, "/dev/dm-2"},
      {253, 4, true, true, false, false, false, false, "/dev/dm-3p1"},  // a partition of an encrypted disk
      {8, 17, true, false, true, false, false, false, "/dev/sdb1"},   // the disk is removable
      {8, 0, true, false, false, false, false, false, "/dev/sda"},
      {11, 0, true, false, true, true, false, false, "/dev/sr0"},
      {252, 0, true, false, false, false, true, false, "/dev/zram0"},
      {1, 0, true, false, false, false, false, true, "/dev/ram0"},
      {9, 0, true, true, false, false, false, false, "/dev/md0"},
      {259, 0, true, true, false, false, false, false, "/dev/md0p1"},
      {250, 0, true, false, false, false, false, false, "/dev/bcache0"},
      {104, 0, true, false, false, false, false, false, "/dev/cciss/c0d0"},
      {8, 99, false, false, false, false, false, false, ""},           // not in sysfs
  };
  for (const Case& c : cases) {
    const BlockDevice d = FindBlockDevice(Mounted(c.major, c.minor), sysfs.Root());
    const std::string at = std::to_string(c.major) + ":" + std::to_string(c.minor);
    EXPECT_EQ(d.known, c.known) << at;
    EXPECT_EQ(d.encrypted, c.encrypted) << at;
    EXPECT_EQ(d.removable, c.removable) << at;
    EXPECT_EQ(d.disc, c.disc) << at;
    EXPECT_EQ(d.zram, c.zram) << at;
    EXPECT_EQ(d.ramDisk, c.ramDisk) << at;
    EXPECT_EQ(d.node, c.node) << at;
  }
}

TEST(BlockDevice, ClassifierCodesFromSysfs) {
  FakeSysfs sysfs;
  sysfs.DmUuid(sysfs.Add("dm-0", 253, 0), "CRYPT-LUKS2-0123-luks");
  sysfs.Add("sdb", 8, 16, "1");
  sysfs.Add("sdb/sdb1", 8, 17);
  sysfs.Add("sr0", 11, 0, "1");
  sysfs.Add("zram0", 252, 0);
  sysfs.Add("vda", 254, 0);

  char name[] = "/tmp/tarvole-table-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(name);
    out << "22 1 254:0 / / rw - ext4 /dev/vda rw\n"                       // C:
           "23 22 253:0 / /home rw - ext4 /dev/mapper/home rw\n"          // D:
           "24 22 8:17 / /media/usb rw - ext4 /dev/sdb1 rw\n"              // E:
           "25 22 11:0 / /media/cdrom ro - udf /dev/sr0 ro\n"             // F:
           "26 22 252:0 / /var/cache rw - ext4 /dev/zram0 rw\n";          // G:
  }
  DiskOptions options;
  options.mountTable = name;
  options.sysfsRoot = sysfs.Root();
  auto disks = OpenDiskAdapters(options);
  unlink(name);
  const std::map<char, DriveType> expected{
      {'C', FixedDrive},     {'D', DiskreetDrive},    {'E', RemovableDrive},
      {'F', CdRomDrive},     {'G', DoubleSpaceDrive}, {'H', NoDrive},
  };
  for (const auto& [letter, code] : expected) {
    EXPECT_EQ(ClassifyDrive(disks->Machine(), static_cast<std::uint8_t>(letter - 'A' + 1)), code) << letter;
  }
}

}  // namespace
}  // namespace tarvole::testing
