#pragma once
// The question of a drive's volume label, asked of the block device behind it.
// The filesystem is asked first (FS_IOC_GETFSLABEL, open to every user, no
// device read); then the device's superblock, by this program's own readers in
// a helper that shares the program's memory or, for the other kinds, by
// libblkid in a forked helper of its own; and, when the user may not read the
// device, udev's database and then its by-label links.
#include <string>

#include "platform/linux/disks/BlockDevice.h"
#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

struct LabelQuestion {
  const Probe* probe = nullptr;
  std::string text;
};

// Where udev keeps what it knows of the devices.
struct LabelPlaces {
  std::string udevData = "/run/udev/data";      // one record per device, "b<major>:<minor>"
  std::string byLabel = "/dev/disk/by-label";  // links named after the labels
};

// The label question for a filesystem of type `fsType` (the mount table's) on
// `device`, asked through `directory`, one of its directories.
LabelQuestion AskLabel(const std::string& fsType, const BlockDevice& device, const std::string& directory,
                       const LabelPlaces& places = {});

}  // namespace tarvole
