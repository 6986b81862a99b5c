#pragma once
// The one program-wide record: everything that lives for the run. Created zeroed;
// the start-up sequence sets the defaults. What one table makes of it is counted
// apart, in state/TableFacts.h.
#include <array>
#include <cstdint>

#include "state/Real48.h"
#include "platform/DriveNumbers.h"
#include "platform/Text.h"
#include "platform/TextScreen.h"

namespace tarvole {

using DriveType = std::uint8_t;

struct RunOptions {
  bool showDateTime = false;
  bool showAll = false;
  bool clearScreen = false;
  bool liveMonitor = false;
  bool numericPercent = false;
  bool beep = false;
  bool showHostInfo = false;
  bool operator==(const RunOptions&) const = default;
};

// 5 MB: the Real48 nearest to 0.05, slightly above it.
inline constexpr Real48 kDefaultAlertThreshold{{0x7C, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}};

struct AlertThreshold {
  Real48 value;  // in units of 10^8 bytes: n MB is n / 100
};

// Byte counts are 64-bit: the drives this program measures are far larger than the
// 2 GiB a 32-bit count holds.
struct DriveRecord {
  std::int64_t freeBytes = 0;
  std::int64_t lastFreeBytes = 0;  // what the previous table showed, for its trend
  std::int64_t sizeBytes = 0;
  std::int64_t usedBytes = 0;
  std::int32_t usedCells = 0;
  std::int32_t freePercent = 0;
  Text label;
  DriveType driveType = 0;
  // The filesystem behind the drive as the host names it (QueryVolumeIdentity);
  // 0: none, or the host cannot tell.
  std::uint64_t volumeIdentity = 0;
  bool operator==(const DriveRecord&) const = default;
};

struct DriveTable {
  std::array<DriveRecord, kDriveCount> records{};

  DriveRecord& At(int drive) { return records[static_cast<std::size_t>(drive - kFirstDrive)]; }
  const DriveRecord& At(int drive) const { return records[static_cast<std::size_t>(drive - kFirstDrive)]; }
};

struct ProgramState {
  RunOptions options;
  AlertThreshold alertThreshold;
  DriveTable driveTable;
  // The total free space the previous totals row showed, for its trend; the
  // rest of the totals belong to each table (state/TableFacts.h).
  double prevTotalFree = 0.0;
  ScreenSaveArea screenSaveArea{};
};

void SetDefaultOptions(ProgramState& state);

}  // namespace tarvole
