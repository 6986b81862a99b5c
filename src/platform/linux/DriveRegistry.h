#pragma once
// The drive map kept up to date with the mount table, with what sysfs says of
// each drive's device, the questions to the filesystems behind it, and the
// mounts known to be stuck: the one record both host services read.
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/DriveNumbers.h"
#include "platform/linux/DiskOptions.h"
#include "platform/linux/disks/BlockDevice.h"
#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/disks/MountCandidates.h"
#include "platform/linux/guard/GuardedQuestions.h"
#include "platform/linux/disks/MountWatch.h"
#include "platform/linux/disks/VolumeSerials.h"
#include "platform/linux/disks/WorkingDirectory.h"
#include "platform/linux/guard/StuckRecord.h"

namespace tarvole {

class DriveRegistry {
 public:
  explicit DriveRegistry(const DiskOptions& options);
  // A question still out when the run ends leaves its helper behind: it is
  // written down for the next runs.
  ~DriveRegistry();
  DriveRegistry(const DriveRegistry&) = delete;
  DriveRegistry& operator=(const DriveRegistry&) = delete;

  // Reads the mount table again if it has changed: one poll() when it has not,
  // and none when the table was looked at a moment ago. What the new map must
  // ask of the paths is waited for `patience` at most.
  // `beforeAsking`: the drives are about to be asked, and the space the map
  // measured would stand for their answers: the table is looked at even a
  // moment after the last look.
  void Refresh(std::chrono::milliseconds patience, bool beforeAsking = false);
  void Refresh() { Refresh(questions_.Deadline()); }
  // While held, Refresh reads nothing: a survey pass, the kinds it works out
  // and the table it draws all see the one map the pass began with, and the
  // working directory as it was read for it.
  void Hold(bool held) {
    held_ = held;
    if (!held) passPath_.reset();
  }
  // The drive's slot (1 = A:) when a drive answers there, else nullptr. Does not
  // refresh.
  const DriveSlot* Find(std::uint8_t drive) const;
  // The block device behind a drive; `known` is false when there is none.
  const BlockDevice& Device(std::uint8_t drive) const;
  const DriveMap& Map() const { return map_; }
  const DiskOptions& Options() const { return options_; }
  // The number of the filesystem behind a drive, the same for every drive
  // that shows it and never given to another; 0 for no drive. Does not refresh.
  std::uint64_t VolumeIdentity(std::uint8_t drive) const;
  // The drive that shows the filesystem holding the working directory (found
  // by its mount, not by its path); none when no drive shows it. Does not
  // refresh.
  std::optional<DriveNumber> CurrentDrive() const;
  // Counts the maps made: what was learnt of the drives of an earlier map
  // no longer stands.
  std::uint64_t Generation() const { return generation_; }
  // Where every question of this host goes.
  GuardedQuestions& Questions() { return questions_; }
  // How long to wait for questions that would be waited for `wanted`: until
  // the first pass is over, everything the start asks (what the paths are,
  // the boot sectors, the first pass) shares one deadline, so that helpers
  // stopped from outside cannot make the start wait once per step.
  std::chrono::milliseconds Patience(std::chrono::milliseconds wanted);
  // One question, waited for as Patience allows.
  GuardedQuestions::Reply AskOne(const Probe& probe, std::string text, std::uint64_t tag);
  // The first pass is over: from now on each batch has its own deadline.
  void StartIsOver() { startOver_ = true; }

  // True while a question about the drive's mount is known not to come back:
  // one of this run is out on it (what its directory is, its space, its label,
  // a boot sector), or a helper of an earlier run is still stuck in it. Such a
  // drive is not asked anything.
  bool Blocked(std::uint8_t drive);
  // Whether the drive's space and label may be asked by the program itself:
  // its directory is the mount point of a filesystem that answers from memory
  // (see AnswersFromMemory), reached only through mounts that are walked
  // through from memory, and nothing is out or stuck about it.
  bool AnswersFromMemory(std::uint8_t drive);
  // The space the drive's mount point gave as the map was made, asked by the
  // program itself with what the mount point is (MountPointFacts): for the
  // questions that follow at once, in place of asking again. Taken once;
  // ForgetSpaceOfMap drops what was not taken.
  std::optional<SpaceFigures> TakeSpaceOfMap(std::uint8_t drive);
  void ForgetSpaceOfMap() { spaceOfMap_.clear(); }
  // The tag of the drive's questions: its mount, for the stuck record.
  std::uint64_t MountTag(std::uint8_t drive) const;
  // For the first question about a drive that is a mount point since the
  // live table was read: the mount the table has there, which stands for the
  // kernel's while the table is that fresh. 0 for any later question (a
  // directory may have been renamed from under its mount since, which the
  // table does not flag), any other drive, or a table recorded elsewhere.
  std::uint64_t TakeFreshTableMount(std::uint8_t drive);
  // Whether an answer that came from mount `mountId` is the drive's own. Not
  // so after a rename moved its mount away and something else now stands at
  // its directory: the drive is then lost, no drive, until the mount table
  // letters it again.
  bool FromOwnMount(std::uint8_t drive, std::uint64_t mountId);

  // Reads the record of stuck mounts again while it holds one of this map's
  // mounts: the helper stuck there may have ended, or its run crossed the
  // mount out, and the drive is asked again.
  void LookAgainAtStuckRecord();

  // The program is about to end: see GuardedQuestions::LeaveHelpersToExit.
  void LeaveHelpersToExit() { questions_.LeaveHelpersToExit(); }
  // What this host could not do as it should, one line each, for standard
  // error; each is given once.
  std::vector<std::string> TakeWarnings();

 private:
  // `user`: who will ask the filesystems, and the effective user id.
  DriveRegistry(const DiskOptions& options, const std::pair<MountViewer, std::uint32_t>& user);
  // What the next reading of the table must keep besides each filesystem's
  // best mounts.
  MountWants Wants() const;
  // The mounts of the table that can matter to the map (see MountCandidates).
  std::vector<MountEntry> ReadTable(const MountWants& wants);
  void Build(std::chrono::milliseconds patience, bool first);
  // What each path is, asked together of `probe` (kPathProbe, or
  // kPathKindProbe when whether it is a directory is all that is wanted).
  std::vector<PathFacts> Inspect(const std::vector<std::string>& paths, const Probe& probe,
                                 std::chrono::milliseconds patience);
  bool InStuckMount(const MountEntry& mount) const;
  // Whether every mount a path walks through to `mount` is walked through
  // from memory (see WalkedThroughFromMemory).
  bool ReachedFromMemory(const MountEntry& mount) const;
  // A question asked by the program itself, of a mount that answers from
  // memory, by a probe that does not change directory.
  GuardedQuestions::Reply AskHere(const Probe& probe, const std::string& text);
  const MountEntry* HolderOf(const std::string& path) const;
  void NoteStuck(std::uint64_t tag, pid_t helper);
  // The warning that no helper can be had, "" while one can; written at once
  // the first time the program must ask a filesystem itself.
  std::string UnguardedWarning() const;
  void TellUnguardedNow();
  void ReadDevices();
  void Warn(const std::string& line);

  DiskOptions options_;
  MountViewer viewer_;
  GuardedQuestions questions_;
  StuckRecord record_;
  std::vector<StuckMount> stuckBefore_;
  std::unique_ptr<MountWatch> watch_;
  std::chrono::steady_clock::time_point lastLook_{};
  std::optional<std::chrono::steady_clock::time_point> firstAsk_;
  bool startOver_ = false;
  // The mounts that can matter to the map, not the whole table.
  std::vector<MountEntry> table_;
  std::size_t tableCount_ = 0;  // the entries of the table as it was read
  // Where the setting's directories that are links lead.
  std::map<std::string, std::string> canonical_;
  DriveMap map_;
  VolumeSerials serials_;
  bool held_ = false;
  // The working directory and its mount as last read, and the map they were
  // read for.
  mutable WorkingDirectory here_;
  mutable std::uint64_t hereGeneration_ = ~std::uint64_t{0};
  // The working directory's path as read for the pass under way or about to
  // begin, by the table's reading or by the pass: read once a pass.
  mutable std::optional<std::string> passPath_;
  const std::string& PassPath() const;
  // Both up to the map's last drive only (DriveMap::DriveEnd).
  std::vector<BlockDevice> devices_;
  // The mount each drive's first answer came from, where the table gives none.
  PerDrive<std::uint64_t> seenMount_{};
  std::vector<std::optional<SpaceFigures>> spaceOfMap_;
  PerDrive<bool> lost_{};
  // Drives not asked about since the table was read.
  PerDrive<bool> fresh_{};
  std::uint64_t generation_ = 0;
  std::vector<std::string> warnings_;
  std::set<std::string> told_;
};

}  // namespace tarvole
