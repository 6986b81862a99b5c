#pragma once
// What a filesystem type says about a mount, from the mount table alone: nothing
// here looks at the filesystem itself, so a dead network mount cannot stall it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/disks/MountTable.h"

namespace tarvole {

// One filesystem, however many places it is mounted at: its device number.
std::uint64_t FilesystemOf(const MountEntry& entry);
inline std::uint64_t FilesystemOf(std::uint32_t major, std::uint32_t minor) {
  return (static_cast<std::uint64_t>(major) << 32) | minor;
}
// A filesystem held up by a block device: one that shows the device's number,
// or one that shows an anonymous number for the devices it spans (btrfs) and
// names one of them as its source. A FUSE, network or memory filesystem is
// none, whatever its source says.
bool IsOnBlockDevice(const MountEntry& entry);
// A FUSE filesystem mounted without allow_other by another user than `uid`
// and `gid`: it answers only the user who mounted it.
bool IsOtherUsersFuse(const MountEntry& entry, std::uint32_t uid, std::uint32_t gid);
// Kernel bookkeeping that holds no files of the user (proc, sysfs, cgroup, ...).
bool IsPseudoFilesystem(std::string_view fsType);
// Served over a network (nfs, cifs, fuse.sshfs, ...).
bool IsNetworkFilesystem(const std::string& fsType);
// Held in memory only (tmpfs, ramfs).
bool IsRamFilesystem(const std::string& fsType);
// A mount whose space and label the kernel gives from memory, so that asking
// them cannot wait on a device or a server, even a frozen, failing or
// suspended one: tmpfs and ramfs; ext4, XFS and Btrfs on a block device,
// without project quotas (whose figures may be read from disk).
bool AnswersFromMemory(const MountEntry& entry);
// A mount that a path can be walked through, to a mount below it, without
// asking anything of a device or a server: the names on the way are held by
// the mounts below, and these kinds never check them again (a network or FUSE
// filesystem does, an overlay may ask its layers).
bool WalkedThroughFromMemory(const MountEntry& entry);
// A disc filesystem, a disc image served through FUSE, or a read-only image
// (squashfs, erofs), which is as full as a pressed disc.
bool IsDiscFilesystem(const std::string& fsType);
// A writable volume stored compressed by the filesystem itself (btrfs with compress).
bool IsCompressedMount(const MountEntry& entry);
// The read-only image of a snap package.
bool IsSnapImage(const MountEntry& entry);
// Below /proc or /sys, or one of them.
bool IsUnderKernelTree(std::string_view target);
// The root the mount's options name as the filesystem's own (a btrfs subvolume),
// so that mounting a subvolume is not mistaken for mounting a subdirectory.
bool ShowsWholeFilesystem(const MountEntry& entry);

}  // namespace tarvole
