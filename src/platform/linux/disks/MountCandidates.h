#pragma once
// The mount table boiled down, as it is read, to the entries the drive map can
// use: a host with ten thousand bind mounts letters the same few filesystems
// as one with twenty, and should not hold ten thousand entries to do it. Each
// mount costs a few bytes here (its ids and a hash of its mount point, to tell
// which mounts can be seen); only the candidates are kept whole:
//   - for each filesystem, its best mounts for a letter (a mount of the whole
//     filesystem first, then the shortest mount point, then table order), at
//     most kBestPerFilesystem of them: a mount the drive map finds to be a file
//     gives way to the next;
//   - every mount at "/";
//   - every mount at a directory a letter stands for, so that a letter keeps
//     its directory when the table changes;
//   - every mount at or above a directory that is asked for (those of
//     TARVOLE_DRIVES), the mounts that can hold it.
// What is handed on is the kept entries that can be seen, in table order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/disks/MountTable.h"

namespace tarvole {

// What must be kept besides each filesystem's best mounts.
struct MountWants {
  std::vector<std::string> targets;  // mount points kept whatever they are
  std::vector<std::string> within;   // directories whose holders are kept
};

// The ids and mount point of one mount, all that tells whether it can be seen.
struct MountLink {
  int id = 0;
  int parentId = 0;
  std::uint64_t target = 0;  // a hash of the mount point
};

// Whether each mount can be seen (1) or not (0): the last mount on each path,
// and only when the mount it sits on can be seen too. The same rule as the
// drive map's VisibleIndices, on the links alone.
std::vector<char> SeenMounts(const std::vector<MountLink>& links);

class MountCandidates {
 public:
  static constexpr std::size_t kBestPerFilesystem = 8;

  explicit MountCandidates(MountWants wants = {});

  // The next entry of the table.
  void Add(const MountEntry& entry);
  // The kept entries that can be seen, in table order; the candidates are
  // empty after.
  std::vector<MountEntry> Take();
  // How many entries were added.
  std::size_t Count() const { return links_.size(); }

 private:
  // The order in which the drive map tries a filesystem's mounts: a mount of
  // the whole filesystem first, then the shortest mount point, then table
  // order.
  struct Rank {
    bool part;
    std::size_t length;
    std::size_t index;
    auto operator<=>(const Rank&) const = default;
  };
  struct Kept {
    std::size_t index;  // in the table
    Rank rank;          // of a mount kept as one of its filesystem's best
    MountEntry entry;
  };
  bool Wanted(const MountEntry& entry) const;
  void Drop(std::size_t kept);

  MountWants wants_;
  std::vector<MountLink> links_;
  std::vector<Kept> kept_;
  std::size_t dropped_ = 0;
  // Each filesystem's best mounts (positions in kept_), the best first.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> best_;
};

}  // namespace tarvole
