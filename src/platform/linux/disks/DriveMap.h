#pragma once
// Drive letters for the host's filesystems. Each letter stands for a directory:
// by default one mount point of each filesystem, C: for "/" and D: onwards for
// the others; with TARVOLE_DRIVES the directories it names. A letter keeps its
// directory for the whole run; whether a drive answers there is read again
// whenever the mount table changes.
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
  // anywhere but "/").
  static DriveMap FromMountTable(const std::vector<MountEntry>& table, const PathInspector& inspect);
  static DriveMap FromMountTable(const std::vector<MountEntry>& table, const PathBatchInspector& inspect);
  // Exactly the letters the setting names.
  static DriveMap FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                              const PathInspector& inspect);
  static DriveMap FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                              const PathBatchInspector& inspect);

  // After a change of the mount table: a filesystem that no letter shows gets
  // the lowest free letter (default map only); a letter whose mount has gone
  // has no drive until it comes back.
  void Update(const std::vector<MountEntry>& table, const PathInspector& inspect);
  void Update(const std::vector<MountEntry>& table, const PathBatchInspector& inspect);

  // The slot of a drive (1 = A:) when a drive answers there, else nullptr.
  const DriveSlot* Find(std::uint8_t drive) const;
  // The drive whose directory holds `path` (the longest match).
  std::optional<std::uint8_t> DriveHolding(const std::string& path) const;

 private:
  class Builder;

  bool fromSetting_ = false;
  PerDrive<DriveSlot> slots_{};
};

}  // namespace tarvole
