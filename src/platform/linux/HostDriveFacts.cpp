#include "platform/linux/HostDriveFacts.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/linux/disks/DriveMap.h"

namespace tarvole {

HostDriveFacts::HostDriveFacts(DriveRegistry& drives, const HostDosServices& services, const DiskOptions& options)
    : drives_(drives), services_(services), fromSetting_(options.drives.has_value()) {
  // Letters the setting names but whose directory is missing have no slot in
  // the map: they are told as absent.
  if (options.drives) {
    for (const auto& [letter, directory] : ParseDriveSetting(*options.drives)) {
      if (const auto drive = DriveOfLetter(letter)) directories_[*drive] = directory;
    }
  }
}

DriveFacts HostDriveFacts::DescribeDrive(std::uint8_t drive) {
  DriveFacts facts;
  if (drive < kFirstDrive || drive > kLastDrive) return facts;
  // What the last survey saw: the map is not read again here, so the facts and
  // the figures describe the same mounts.
  const DriveSlot* slot = drives_.Find(drive);
  if (slot != nullptr) directories_[drive] = slot->directory;
  facts.directory = directories_[drive];
  facts.fromDriveSetting = fromSetting_ && !facts.directory.empty();
  if (slot == nullptr) {
    facts.state = facts.directory.empty() ? DriveState::NoLetter : DriveState::Absent;
    return facts;
  }
  facts.mountPoint = slot->mount.target;
  facts.fsType = slot->mount.fsType;
  facts.source = slot->mount.source;
  facts.fsRoot = slot->mount.root;
  // Neither waits: the pass said whether the drive looked stuck (a drive
  // whose question is out but that shows its last figures meanwhile does
  // not), and the label is the one the pass read, not asked a second time.
  const bool stuck = services_.ShownStuck(drive).value_or(drives_.Blocked(drive));
  facts.state = stuck ? DriveState::Stuck : DriveState::Present;
  if (facts.state == DriveState::Stuck) return facts;
  if (const auto label = services_.StoredLabel(drive); label && !label->empty()) facts.label = *label;
  if (const auto& space = services_.StoredSpace(drive)) {
    FilesystemCounts counts;
    counts.totalBytes = space->blockBytes;
    // A filesystem that keeps no inode count says 0 of them, as df -i shows "-".
    if (space->files != 0) {
      counts.files = space->files;
      counts.filesFree = space->filesFree;
    }
    counts.readOnly = space->readOnly;
    facts.counts = counts;
  }
  return facts;
}

std::vector<UnletteredFilesystem> HostDriveFacts::Unlettered() {
  std::vector<UnletteredFilesystem> out;
  for (const UnletteredMount& u : drives_.Map().Unlettered()) {
    UnletteredFilesystem f;
    f.directory = u.mount.target;
    f.fsType = u.mount.fsType;
    f.source = u.mount.source;
    f.fsRoot = u.mount.root;
    f.why = u.why == NoLetterReason::OtherUsersFuse ? UnletteredFilesystem::Why::OtherUsersFuse
                                                    : UnletteredFilesystem::Why::NoLetterLeft;
    out.push_back(std::move(f));
  }
  return out;
}

std::string HostDriveFacts::LocalTimestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm t{};
  localtime_r(&now.tv_sec, &t);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &t);
  const long offset = t.tm_gmtoff;
  const long magnitude = std::labs(offset);
  char out[96];
  std::snprintf(out, sizeof out, "%s.%03ld%c%02ld:%02ld", date, now.tv_nsec / 1000000, offset < 0 ? '-' : '+',
                magnitude / 3600, magnitude % 3600 / 60);
  return out;
}

}  // namespace tarvole
