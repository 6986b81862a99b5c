/*
 * Keeps a serial for each filesystem across successive drive maps. Update builds a fresh table by
 * device number, carrying over the entries that still match and dropping the rest, and Of looks
 * only in the latest table.
 */
#include "platform/linux/disks/VolumeSerials.h"

#include "platform/linux/disks/FilesystemKinds.h"

namespace tarvole {

void VolumeSerials::Update(const DriveMap& map) {
  std::unordered_map<std::uint64_t, Known> now;
  for (DriveNumber d = kFirstDrive; d <= kLastDrive; ++d) {
    const DriveSlot* slot = map.Find(d);
    if (slot == nullptr) continue;
    const std::uint64_t device = FilesystemOf(slot->mount);
    // Drives on one filesystem share its serial, so a second one must not draw another.
    if (now.count(device) != 0) continue;
    const auto before = known_.find(device);
    // The same number under another type: another filesystem took it.
    if (before != known_.end() && before->second.fsType == slot->mount.fsType) {
      now.emplace(device, before->second);
    } else {
      // Incremented before use, so serials start at 1 and 0 stays free to mean none in Of.
      now.emplace(device, Known{slot->mount.fsType, ++last_});
    }
  }
  known_ = std::move(now);
}

std::uint64_t VolumeSerials::Of(const MountEntry& mount) const {
  const auto it = known_.find(FilesystemOf(mount));
  return it != known_.end() && it->second.fsType == mount.fsType ? it->second.serial : 0;
}

}  // namespace tarvole
