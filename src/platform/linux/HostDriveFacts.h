#pragma once
// The drive facts of the reports, read from the host's drive map: the mount
// that holds each letter's directory, whether TARVOLE_DRIVES named the letter,
// the label as the device stores it (as the survey's pass read it, behind the
// deadline), and whether the drive has stopped answering.
#include <array>
#include <string>

#include "platform/DriveFacts.h"
#include "platform/DriveNumbers.h"
#include "platform/linux/DiskOptions.h"
#include "platform/linux/HostDosServices.h"
#include "platform/linux/DriveRegistry.h"

namespace tarvole {

class HostDriveFacts final : public DriveFactsSource {
 public:
  HostDriveFacts(DriveRegistry& drives, const HostDosServices& services, const DiskOptions& options);

  DriveFacts DescribeDrive(std::uint8_t drive) override;
  std::vector<UnletteredFilesystem> Unlettered() override;
  std::string LocalTimestamp() override;

 private:
  DriveRegistry& drives_;
  const HostDosServices& services_;
  bool fromSetting_;
  // Each letter's directory as last seen, so that a letter whose mount has
  // gone is still told as the letter it is.
  PerDrive<std::string> directories_{};
};

}  // namespace tarvole
