#pragma once
// The DOS disk, clock and classifier services answered from the Linux host: drive
// letters for the mounted filesystems, their space and labels, the current drive
// and the local time. Only a factory here: the Linux headers stay in the .cpp files.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DosMachine.h"
#include "platform/DosServices.h"
#include "platform/DriveFacts.h"
#include "platform/linux/DiskOptions.h"

namespace tarvole {

class DiskAdapters {
 public:
  virtual ~DiskAdapters() = default;
  virtual DosServices& Services() = 0;
  virtual DosMachine& Machine() = 0;
  // What stands behind each letter, for the reports.
  virtual DriveFactsSource& Facts() = 0;

  // What could not be done as it should (the mount table unreadable, no
  // helper process to guard the questions), one line each for standard
  // error; each is given once.
  virtual std::vector<std::string> TakeWarnings() = 0;
  // True when a survey pass ran and not one drive could be measured.
  virtual bool MeasuredNothing() const = 0;
  // For the program's last moment: the processes that ask the drives are left
  // to end with the program rather than ended and waited for one by one.
  // Questions still out are recorded as stuck all the same.
  virtual void LeaveHelpersToExit() = 0;
  // Called when the drives keep the program waiting: once in a round of
  // questions that lasts, and before the program has to ask one itself.
  virtual void OnLongWait(std::function<void()> hook) = 0;
};

// Writes the warnings not yet told to standard error. Then, once the run is
// over (`runOver`), says so when nothing at all could be measured, and
// returns 1 for it; otherwise 0. `told`: whether any line was written.
int TellWarnings(DiskAdapters& disks, bool runOver, bool* told = nullptr);

// For std::set_new_handler: says on standard error that memory has run out,
// and ends the program with status 1.
[[noreturn]] void TellOutOfMemory();

// Builds the drive map from the mount table, or from TARVOLE_DRIVES when set,
// with the user's record of stuck mounts.
std::unique_ptr<DiskAdapters> OpenDiskAdapters();
// The same, told where everything is (the tests' own tables and records).
std::unique_ptr<DiskAdapters> OpenDiskAdapters(const DiskOptions& options);

}  // namespace tarvole
