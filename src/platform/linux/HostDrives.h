#pragma once
// The drive map kept up to date with the mount table, with what sysfs says of
// each drive's device: the one record both host services read.
#include <array>
#include <chrono>
#include <memory>

#include "platform/linux/disks/BlockDevice.h"
#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/disks/GuardedProbe.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/disks/MountWatch.h"

namespace tarvole {

class HostDrives {
 public:
  explicit HostDrives(const HostDisksOptions& options);

  // Reads the mount table again if it has changed: one poll() when it has not,
  // and none when the table was looked at a moment ago.
  void Refresh();
  // The drive's slot (1 = A:) when a drive answers there, else nullptr. Does not
  // refresh.
  const DriveSlot* Find(std::uint8_t drive) const { return map_.Find(drive); }
  // The block device behind a drive; `known` is false when there is none.
  const BlockDevice& Device(std::uint8_t drive) const;
  const DriveMap& Map() const { return map_; }
  GuardedProbe& SpaceProbe() { return spaceProbe_; }
  // The helper every guarded question of this host goes to.
  const std::shared_ptr<HelperPool>& Helpers() const { return helpers_; }
  // True while the question of what `directory` is has not come back: its
  // filesystem does not answer, and asking it anything else would only wait
  // out a second deadline.
  bool DirectoryStuck(const std::string& directory);

 private:
  PathInspector Inspector();
  void ReadDevices();

  HostDisksOptions options_;
  std::unique_ptr<MountWatch> watch_;
  std::chrono::steady_clock::time_point lastLook_{};
  std::shared_ptr<HelperPool> helpers_ = std::make_shared<HelperPool>();
  GuardedProbe spaceProbe_;
  GuardedProbe pathProbe_;
  std::map<std::string, int> pathSlots_;
  DriveMap map_;
  std::array<BlockDevice, 27> devices_{};
};

}  // namespace tarvole
