#include "platform/linux/HostDrives.h"

namespace tarvole {

HostDrives::HostDrives(const HostDisksOptions& options)
    : options_(options), spaceProbe_(helpers_, options.deadline), pathProbe_(helpers_, options.deadline) {
  // Watch first, read second: a change in between is then seen, not lost.
  if (options_.mountTable == kLiveMountTable) watch_ = std::make_unique<MountWatch>();
  const auto table = ReadMountTable(options_.mountTable);
  map_ = options_.drives ? DriveMap::FromSetting(*options_.drives, table, Inspector())
                         : DriveMap::FromMountTable(table, Inspector());
  ReadDevices();
}

PathInspector HostDrives::Inspector() {
  return [this](const std::string& path) {
    // One helper per path at most, left behind while it is stuck.
    const auto [it, added] = pathSlots_.emplace(path, static_cast<int>(pathSlots_.size()));
    (void)added;
    return ProbePath(pathProbe_, it->second, path);
  };
}

bool HostDrives::DirectoryStuck(const std::string& directory) {
  const auto it = pathSlots_.find(directory);
  return it != pathSlots_.end() && pathProbe_.IsStuck(it->second);
}

void HostDrives::Refresh() {
  if (!watch_) return;
  // A pass asks a few hundred questions within a millisecond, each
  // after a Refresh; one look at the table serves them all. A change made
  // meanwhile is not lost, the kernel keeps its flag: it is seen at most this
  // long after, well before the next pass.
  constexpr auto kLookAgainAfter = std::chrono::milliseconds(1);
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook_ < kLookAgainAfter) return;
  lastLook_ = now;
  if (!watch_->Changed()) return;
  map_.Update(ReadMountTable(options_.mountTable), Inspector());
  ReadDevices();
}

void HostDrives::ReadDevices() {
  for (std::size_t d = 1; d <= 26; ++d) {
    const DriveSlot* slot = map_.Find(static_cast<std::uint8_t>(d));
    devices_[d] = slot ? FindBlockDevice(slot->mount, options_.sysfsRoot) : BlockDevice{};
  }
}

const BlockDevice& HostDrives::Device(std::uint8_t drive) const {
  // Slot 0 stands for no drive and is never filled.
  return devices_[drive >= 1 && drive <= 26 ? drive : 0];
}

}  // namespace tarvole
