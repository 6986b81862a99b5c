#pragma once
// The DOS disk and clock services answered from the host: space by statvfs
// behind a deadline, labels from the devices, the current drive from the
// working directory, the local time.
#include <cstdint>
#include <optional>

#include "platform/DosServices.h"
#include "platform/linux/HostDrives.h"
#include "platform/linux/SpaceQuery.h"

namespace tarvole {

class HostDosServices final : public DosServices {
 public:
  explicit HostDosServices(HostDrives& drives, std::chrono::milliseconds deadline = std::chrono::seconds(1))
      : drives_(drives), labelProbe_(drives.Helpers(), deadline) {}

  std::int64_t QueryFreeBytes(std::uint8_t drive) override;
  std::int64_t QueryTotalBytes(std::uint8_t drive) override;
  int FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) override;
  Text QueryCurrentDrive() override;
  ClockDate ReadClockDate() override;
  ClockTime ReadClockTime() override;

 private:
  std::optional<SpaceFigures> Measure(std::uint8_t drive);

  HostDrives& drives_;
  // A device that has stopped answering (a dead network block device) must
  // not hold the pass either.
  GuardedProbe labelProbe_;
  // The survey asks free bytes and then total bytes of each drive: one statvfs
  // answers both.
  std::uint8_t measuredDrive_ = 0;
  std::optional<SpaceFigures> measured_;
};

}  // namespace tarvole
