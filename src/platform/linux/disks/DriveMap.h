#pragma once
// Drive letters for the host's filesystems. Each letter stands for a directory:
// by default the mount points, C: for "/" and D: onwards for the other mounts;
// with TARVOLE_DRIVES the directories it names. A letter keeps its directory
// for the whole run; whether a drive answers there is read again whenever the
// mount table changes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The entries of `table` that can be seen: the last mount on each path, and only
// when the mount it sits on can be seen too.
std::vector<MountEntry> VisibleMounts(const std::vector<MountEntry>& table);

// Letter and directory pairs of a TARVOLE_DRIVES value ("C=/;D=/home"), in
// order; malformed entries are left out.
std::vector<std::pair<char, std::string>> ParseDriveSetting(const std::string& value);

class DriveMap {
 public:
  // C: for the filesystem at "/", then the other mounts: local ones on block
  // devices, network ones, the rest; each group in table order.
  static DriveMap FromMountTable(const std::vector<MountEntry>& table, const PathInspector& inspect);
  // Exactly the letters the setting names.
  static DriveMap FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                              const PathInspector& inspect);

  // After a change of the mount table: a new mount gets the lowest free letter
  // (default map only); a letter whose mount has gone has no drive until it comes
  // back.
  void Update(const std::vector<MountEntry>& table, const PathInspector& inspect);

  // The slot of a drive (1 = A:) when a drive answers there, else nullptr.
  const DriveSlot* Find(std::uint8_t drive) const;
  // The drive whose directory holds `path` (the longest match).
  std::optional<std::uint8_t> DriveHolding(const std::string& path) const;

 private:
  void AssignDefault(const std::vector<MountEntry>& mounts);
  void Resolve(const std::vector<MountEntry>& visible, const std::vector<MountEntry>& mounts,
               const PathInspector& inspect);

  bool fromSetting_ = false;
  std::array<DriveSlot, 27> slots_{};
};

}  // namespace tarvole
