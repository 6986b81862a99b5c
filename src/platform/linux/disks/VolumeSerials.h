#pragma once
// A number for each filesystem the drive map shows, kept from one reading of
// the mount table to the next while the filesystem stays: what the DOS
// services give as a drive's volume identity. A filesystem that comes anew,
// even under the device number of one unmounted meanwhile (the kernel hands
// them out again), gets a number it never had.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/linux/disks/DriveMap.h"

namespace tarvole {

class VolumeSerials {
 public:
  // After each new map.
  void Update(const DriveMap& map);
  // The number of the filesystem at this mount; 0 when the last map shows
  // none such.
  std::uint64_t Of(const MountEntry& mount) const;

 private:
  struct Known {
    std::string fsType;
    std::uint64_t serial = 0;
  };
  std::unordered_map<std::uint64_t, Known> known_;  // by device number
  std::uint64_t last_ = 0;
};

}  // namespace tarvole
