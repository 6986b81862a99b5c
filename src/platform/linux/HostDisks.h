#pragma once
// The DOS disk, clock and classifier services answered from the Linux host: drive
// letters for the mounted filesystems, their space and labels, the current drive
// and the local time. Only a factory here: the Linux headers stay in the .cpp files.
#include <memory>

#include "platform/DosMachine.h"
#include "platform/DosServices.h"

namespace tarvole {

class HostDisks {
 public:
  virtual ~HostDisks() = default;
  virtual DosServices& Services() = 0;
  virtual DosMachine& Machine() = 0;
};

// Builds the drive map from the mount table, or from TARVOLE_DRIVES when set.
std::unique_ptr<HostDisks> OpenHostDisks();

}  // namespace tarvole
