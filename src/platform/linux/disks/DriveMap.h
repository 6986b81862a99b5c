#pragma once
// Drive letters for the host's filesystems. Each letter stands for a directory:
// by default one mount point of each filesystem, C: for "/" and D: onwards for
// the others; with TARVOLE_DRIVES the directories it names. Whenever the mount
// table changes, a default letter stays with its filesystem while that is
// mounted and is free again once it is not; a letter of the setting keeps its
// directory, and whether a drive answers there is read again.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveNumbers.h"
#include "platform/linux/disks/MountTable.h"
#include "platform/linux/disks/PathProbe.h"

namespace tarvole {

struct DriveSlot {
  std::string directory;   // the letter's directory; empty: the letter has no drive
  bool present = false;    // a mounted filesystem holds the directory now
  std::string path;        // the directory with symbolic links resolved
  MountEntry mount;        // the mount that holds it
  // A directory below the root of its filesystem, or a filesystem that an
  // earlier letter already shows: what DOS calls a SUBST drive.
  bool substLike = false;
};

// Why a filesystem the default map could letter has no letter.
enum class NoLetterReason {
  NoneLeft,        // every letter up to Z: was taken
  OtherUsersFuse,  // a FUSE filesystem that answers only the user who mounted it
};

struct UnletteredMount {
  MountEntry mount;  // the mount it would have been lettered at
  NoLetterReason why = NoLetterReason::NoneLeft;
};

// Who will ask the filesystems: a FUSE filesystem mounted without allow_other
// answers only the user who mounted it. No ids: every mount can be asked (a
// recorded table, read on someone else's behalf).
struct MountViewer {
  std::optional<std::uint32_t> uid, gid;
};

// Asks what a path is (in the real program behind a deadline).
using PathInspector = std::function<PathFacts(const std::string& path)>;
// Asks what each of several paths is, all at once: one wait for the lot. The
// answers come in the order of the paths.
using PathBatchInspector = std::function<std::vector<PathFacts>(const std::vector<std::string>& paths)>;

// The indices of the entries of `table` that can be seen, in table order: the
// last mount on each path, and only when the mount it sits on can be seen too.
std::vector<std::size_t> VisibleIndices(const std::vector<MountEntry>& table);

// Letter and directory pairs of a TARVOLE_DRIVES value ("C=/;D=/home"), in
// order; malformed entries are left out.
std::vector<std::pair<char, std::string>> ParseDriveSetting(const std::string& value);

class DriveMap {
 public:
  // C: for the filesystem at "/", then one letter for each other filesystem:
  // local ones on block devices, network ones, the rest; each group in table
  // order. A filesystem's letter goes to a mount of the whole filesystem if
  // there is one, at its shortest mount point; its further mounts (bind mounts,
  // container volumes) get none, nor do the overlays of containers (an overlay
  // anywhere but "/"), nor FUSE filesystems that will not answer `viewer`.
  static DriveMap FromMountTable(const std::vector<MountEntry>& table, const PathInspector& inspect,
                                 const MountViewer& viewer = {});
  static DriveMap FromMountTable(const std::vector<MountEntry>& table, const PathBatchInspector& inspect,
                                 const MountViewer& viewer = {});
  // Exactly the letters the setting names.
  static DriveMap FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                              const PathInspector& inspect);
  static DriveMap FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                              const PathBatchInspector& inspect);

  // After a change of the mount table. Default map: a lettered filesystem that
  // is still mounted keeps its letter (and its directory while that is still
  // one of its mounts); a letter whose filesystem has gone is free; a
  // filesystem that no letter shows takes the lowest free letter. Setting: a
  // letter whose directory no longer leads to a mount has no drive until it
  // does again.
  void Update(const std::vector<MountEntry>& table, const PathInspector& inspect);
  void Update(const std::vector<MountEntry>& table, const PathBatchInspector& inspect);

  // The slot of a drive (1 = A:) when a drive answers there, else nullptr.
  const DriveSlot* Find(std::uint8_t drive) const;
  // One past the highest drive number whose letter has a directory: no drive
  // is at or past it.
  std::size_t DriveEnd() const { return slots_.size(); }
  // The directory the letter of a drive stands for, whether a drive answers
  // there or not; empty when the letter has none.
  const std::string& Directory(std::uint8_t drive) const;
  // The drive whose directory holds `path` (the longest match).
  std::optional<std::uint8_t> DriveHolding(const std::string& path) const;
  // The drive that shows the filesystem of `holder`, the mount where `path`
  // lies: of the drives of that filesystem, the one whose directory holds the
  // path's place in it (the deepest), else the lowest; none when no drive
  // shows that filesystem.
  std::optional<std::uint8_t> DriveOfFilesystem(const MountEntry& holder, const std::string& path) const;
  // The filesystems of the default map's last reading of the table that got
  // no letter, in the order they would have had one.
  const std::vector<UnletteredMount>& Unlettered() const { return unlettered_; }

 private:
  class Builder;

  bool fromSetting_ = false;
  MountViewer viewer_;
  // Up to the highest letter that has a directory: a letter beyond has none,
  // and costs nothing.
  std::vector<DriveSlot> slots_;
  DriveSlot& SlotAt(DriveNumber drive);
  std::vector<UnletteredMount> unlettered_;
};

}  // namespace tarvole
