#pragma once
// What the disk side of the host can be told when it is made: which mount
// table, which drive setting, where sysfs and udev are, where stuck mounts are
// remembered, and how long a filesystem may take to answer.
#include <chrono>
#include <optional>
#include <string>

namespace tarvole {

struct DiskOptions {
  // A recorded table is read once; the live one again whenever it changes.
  std::string mountTable = "/proc/self/mountinfo";
  // The TARVOLE_DRIVES value; none: the default map.
  std::optional<std::string> drives;
  std::string sysfsRoot = "/sys";
  // What udev knows of the devices, for the labels of devices the user may not
  // read: its database and its by-label links.
  std::string udevData = "/run/udev/data";
  std::string byLabel = "/dev/disk/by-label";
  // Where the mounts a helper stays stuck in are remembered between runs
  // (see StuckRecord); "": nowhere.
  std::string stuckRecord;
  // The user's own record instead, its place found when it is first read or
  // written (StuckRecord::UsersOwn): what OpenDiskAdapters() without options
  // gives.
  bool usersRecord = false;
  // Say so on standard error when a stuck mount cannot be written down.
  bool warnWithoutRecord = false;
  // How long a question to a filesystem may take before the drive counts as
  // not answering.
  std::chrono::milliseconds deadline{1000};
};

}  // namespace tarvole
