#pragma once
// The DOS disk, clock and classifier services answered from the Linux host: drive
// letters for the mounted filesystems, their space and labels, the current drive
// and the local time. Only a factory here: the Linux headers stay in the .cpp files.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/DosMachine.h"
#include "platform/DosServices.h"
#include "platform/DriveFacts.h"

namespace tarvole {

class HostDisks {
 public:
  virtual ~HostDisks() = default;
  virtual DosServices& Services() = 0;
  virtual DosMachine& Machine() = 0;
  // What stands behind each letter, for the reports.
  virtual DriveFactsSource& Facts() = 0;
};

// Builds the drive map from the mount table, or from TARVOLE_DRIVES when set.
std::unique_ptr<HostDisks> OpenHostDisks();

struct HostDisksOptions {
  // A recorded table is read once; the live one again whenever it changes.
  std::string mountTable = "/proc/self/mountinfo";
  // The TARVOLE_DRIVES value; none: the default map.
  std::optional<std::string> drives;
  std::string sysfsRoot = "/sys";
  // How long a question to a filesystem may take before the drive counts as
  // not answering.
  std::chrono::milliseconds deadline{1000};
};

std::unique_ptr<HostDisks> OpenHostDisks(const HostDisksOptions& options);

}  // namespace tarvole
