#pragma once
// Which mounts of a table can be seen: the last mount on each path, and only
// when the mount it sits on can be seen too. Worked out on the mounts' ids and
// a number for each mount point, so that the drive map (exact numbers) and the
// candidates (hashes, for tables of thousands) decide it by the same walk.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvole {

// The ids and mount point of one mount, all that tells whether it can be seen.
struct MountLink {
  int id = 0;
  int parentId = 0;
  std::uint64_t target = 0;  // equal for equal mount points
};

// No mount: the parent of one whose parent is not in the table.
inline constexpr std::size_t kNoMount = static_cast<std::size_t>(-1);

// The position of the entry each mount sits on, or kNoMount: of several
// entries with the parent's id, the last in the table; never the mount itself.
std::vector<std::size_t> MountParents(const std::vector<MountLink>& links);

// Whether each mount can be seen (1) or not (0).
std::vector<char> SeenMounts(const std::vector<MountLink>& links);
// The same, with each mount's parent (MountParents) worked out already.
std::vector<char> SeenMounts(const std::vector<MountLink>& links, const std::vector<std::size_t>& parent);

}  // namespace tarvole
