#pragma once
// What a filesystem type says about a mount, from the mount table alone: nothing
// here looks at the filesystem itself, so a dead network mount cannot stall it.
#include <string>

#include "platform/linux/disks/MountTable.h"

namespace tarvole {

// Kernel bookkeeping that holds no files of the user (proc, sysfs, cgroup, ...).
bool IsPseudoFilesystem(const std::string& fsType);
// Served over a network (nfs, cifs, fuse.sshfs, ...).
bool IsNetworkFilesystem(const std::string& fsType);
// Held in memory only (tmpfs, ramfs).
bool IsRamFilesystem(const std::string& fsType);
// A disc filesystem, a disc image served through FUSE, or a read-only image
// (squashfs, erofs), which is as full as a pressed disc.
bool IsDiscFilesystem(const std::string& fsType);
// A writable volume stored compressed by the filesystem itself (btrfs with compress).
bool IsCompressedMount(const MountEntry& entry);
// The read-only image of a snap package.
bool IsSnapImage(const MountEntry& entry);
// Below /proc or /sys, or one of them.
bool IsUnderKernelTree(const std::string& target);
// The root the mount's options name as the filesystem's own (a btrfs subvolume),
// so that mounting a subvolume is not mistaken for mounting a subdirectory.
bool ShowsWholeFilesystem(const MountEntry& entry);

}  // namespace tarvole
