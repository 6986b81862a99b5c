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
//     TARVOLE_DRIVES, the working directory), the mounts that can hold it.
//   - the kernel's own mounts that a path is walked through from memory
//     (devtmpfs at /dev, rootfs), the first kMostWalkedThrough of them: a
//     drive below one (/dev/shm) is asked directly only when every mount
//     above it is known.
// What is handed on is the kept entries that can be seen, in table order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/linux/disks/MountTable.h"
#include "platform/linux/disks/MountVisibility.h"

namespace tarvole {

// What must be kept besides each filesystem's best mounts.
struct MountWants {
  std::vector<std::string> targets;  // mount points kept whatever they are
  std::vector<std::string> within;   // directories whose holders are kept
};

class MountCandidates {
 public:
  static constexpr std::size_t kBestPerFilesystem = 8;
  static constexpr std::size_t kMostWalkedThrough = 64;

  explicit MountCandidates(MountWants wants = {});

  // The next entry of the table, as its line: copied only when it is kept.
  void Add(const MountLine& line);
  void Add(const MountEntry& entry) { Add(LineOf(entry)); }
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
  bool Wanted(std::string_view target) const;
  // Whether a mount that may hold a letter is no better than the worst of its
  // filesystem's best, told from its line alone; false when it cannot be told so.
  bool NoBetterThanTheBest(const MountLine& line, std::size_t index) const;
  void Keep(const MountEntry& entry, std::size_t index);
  void Drop(std::size_t kept);

  MountWants wants_;
  std::vector<MountLink> links_;  // each mount point by its hash
  std::vector<Kept> kept_;
  std::size_t dropped_ = 0;
  std::size_t walkedThrough_ = 0;
  // Each filesystem's best mounts (positions in kept_), the best first.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> best_;
  // The entry a line is copied into before it is looked at whole.
  MountEntry entry_;
};

}  // namespace tarvole
