#pragma once
// The drive facts of the reports, read from the host's drive map: the mount
// that holds each letter's directory, whether TARVOLE_DRIVES named the letter,
// the label as the device stores it (asked behind the deadline), and whether
// the drive has stopped answering.
#include <array>
#include <string>

#include "platform/DriveFacts.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/HostDrives.h"
#include "platform/linux/disks/GuardedProbe.h"

namespace tarvole {

class HostDriveFacts final : public DriveFactsSource {
 public:
  HostDriveFacts(HostDrives& drives, const HostDisksOptions& options);

  DriveFacts DescribeDrive(std::uint8_t drive) override;
  std::string LocalTimestamp() override;

 private:
  // The labels of every drive, asked of the helper in one batch when a round
  // of descriptions begins: one wake-up each way, however many drives.
  void AskLabels();
  bool Stuck(std::uint8_t drive, const DriveSlot& slot);

  struct LabelAnswer {
    bool asked = false;
    GuardedProbe::Outcome outcome = GuardedProbe::Outcome::Failed;
    std::string label;
  };

  HostDrives& drives_;
  bool fromSetting_;
  std::array<LabelAnswer, 27> labels_{};
  std::uint8_t lastDescribed_ = 0xFF;
  // Each letter's directory as last seen, so that a letter whose mount has
  // gone is still told as the letter it is.
  std::array<std::string, 27> directories_{};
  GuardedProbe labelProbe_;
};

}  // namespace tarvole
