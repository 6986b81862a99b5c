#pragma once
// The block device behind a mount, as sysfs describes it. Reads only sysfs and
// the device nodes' own entries in /dev, never the mounted filesystem.
#include <cstdint>
#include <string>

#include "platform/linux/disks/MountTable.h"

namespace tarvole {

struct BlockDevice {
  bool known = false;      // a block device that sysfs lists
  std::string name;        // "sda1", "loop0", "dm-0"
  std::string node;        // "/dev/sda1"
  std::uint32_t major = 0, minor = 0;  // its device number, as udev's database names it
  bool removable = false;  // the disk's removable attribute (a partition asks its disk)
  bool encrypted = false;  // a dm-crypt target, or a device built on one
  bool zram = false;       // compressed memory
  bool ramDisk = false;    // brd's ram0 ...
  bool disc = false;       // an optical drive (sr0 ...)
};

BlockDevice FindBlockDevice(const MountEntry& entry, const std::string& sysfsRoot = "/sys");

}  // namespace tarvole
