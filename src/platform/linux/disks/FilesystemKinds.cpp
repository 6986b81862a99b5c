/*
 * Classifies mounts by comparing strings and numbers already held in a MountEntry, with no system
 * call of its own. The tests by type match a name against fixed lists, and two of them add
 * prefixes or combine with others. The finer ones go on to the device number, the source, the
 * options or the root. AnswersFromMemory and WalkedThroughFromMemory build on IsRamFilesystem and
 * IsOnBlockDevice, so a change to either of those moves their answers too. Nothing is kept between
 * calls.
 */
#include "platform/linux/disks/FilesystemKinds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarvole {
namespace {

template <std::size_t N>
bool OneOf(std::string_view s, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

constexpr auto kPseudo = std::to_array<std::string_view>({
    "proc",       "sysfs",     "cgroup",      "cgroup2",     "devpts",        "devtmpfs",     "mqueue",
    "debugfs",    "tracefs",   "securityfs",  "pstore",      "bpf",           "configfs",     "fusectl",
    "binfmt_misc", "efivarfs", "autofs",      "hugetlbfs",   "rpc_pipefs",    "nsfs",         "selinuxfs",
    "smackfs",    "apparmorfs", "cpuset",     "sockfs",      "pipefs",        "anon_inodefs", "bdev",
    "nfsd",       "rootfs",    "devfs",       "usbfs",       "binder",        "fuse.lxcfs",   "fuse.portal",
    "fuse.gvfsd-fuse"});

// The kernel's network filesystems and the FUSE servers that reach over one;
// every "nfs..." and "9p..." type besides (nfs4, 9p2000.L).
constexpr auto kNetwork = std::to_array<std::string_view>({
    "nfs",        "nfs4",         "cifs",        "smb3",         "smbfs",          "9p",
    "afs",        "ceph",         "glusterfs",   "lustre",       "davfs",          "ncpfs",
    "coda",       "fuse.sshfs",   "fuse.rclone", "fuse.s3fs",    "fuse.glusterfs", "fuse.curlftpfs",
    "fuse.davfs2", "fuse.gcsfuse", "fuse.ceph"});

}  // namespace

// The major number fills the upper 32 bits, so 8:1 becomes 0x800000001 and no two pairs collide.
std::uint64_t FilesystemOf(const MountEntry& entry) { return FilesystemOf(entry.major, entry.minor); }

bool IsOnBlockDevice(const MountEntry& entry) {
  if (entry.major != 0) return true;
  // With major 0 the source decides: btrfs from /dev/sda2 passes, while a tmpfs does not, even if
  // its source starts with /dev/.
  return (entry.fsType == "btrfs" || entry.fsType == "bcachefs") && entry.source.rfind("/dev/", 0) == 0;
}

bool IsOtherUsersFuse(const MountEntry& entry, std::uint32_t uid, std::uint32_t gid) {
  const std::string& t = entry.fsType;
  // The dot in the prefix matters: fuse.sshfs goes on, but fusectl, a kernel filesystem, stops
  // here.
  if (t != "fuse" && t != "fuseblk" && t.rfind("fuse.", 0) != 0) return false;
  if (HasMountOption(entry.fsOptions, "allow_other")) return false;
  // The kernel lets in the user and group that mounted it, and nobody else.
  std::string user, group;
  // Without a user_id the owner is unknown, and the mount is not reported as another's.
  if (!HasMountOption(entry.fsOptions, "user_id", &user)) return false;
  const bool ownUser = user == std::to_string(uid);
  // A missing group_id counts as a match. For uid 1000 and gid 1000, user_id=1000 with
  // group_id=100 still makes the mount another's.
  const bool ownGroup = !HasMountOption(entry.fsOptions, "group_id", &group) || group == std::to_string(gid);
  return !(ownUser && ownGroup);
}

bool IsPseudoFilesystem(std::string_view fsType) { return OneOf(fsType, kPseudo); }

bool IsNetworkFilesystem(const std::string& fsType) {
  // The nfs prefix also takes in nfsd, which kPseudo lists, so one type can pass both tests.
  return OneOf(fsType, kNetwork) || fsType.rfind("nfs", 0) == 0 || fsType.rfind("9p", 0) == 0;
}

bool IsRamFilesystem(const std::string& fsType) { return fsType == "tmpfs" || fsType == "ramfs"; }

bool AnswersFromMemory(const MountEntry& entry) {
  if (IsRamFilesystem(entry.fsType)) return true;
  if (entry.fsType != "ext4" && entry.fsType != "xfs" && entry.fsType != "btrfs") return false;
  if (!IsOnBlockDevice(entry)) return false;
  for (const char* quota : {"prjquota", "pquota", "pqnoenforce", "prjjquota"}) {
    if (HasMountOption(entry.fsOptions, quota)) return false;
  }
  return true;
}

bool WalkedThroughFromMemory(const MountEntry& entry) {
  static constexpr auto kLocal = std::to_array<std::string_view>(
      {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "f2fs", "tmpfs", "ramfs", "devtmpfs", "rootfs"});
  if (!OneOf(entry.fsType, kLocal)) return false;
  // The memory kinds pass by name alone; the disk kinds must also have a block device behind them.
  return IsRamFilesystem(entry.fsType) || entry.fsType == "devtmpfs" || entry.fsType == "rootfs" ||
         IsOnBlockDevice(entry);
}

bool IsDiscFilesystem(const std::string& fsType) {
  // Read-only images have no free space by nature: as discs they are shown
  // with dots, never counted and never in alert.
  return fsType == "iso9660" || fsType == "udf" || fsType == "fuse.fuseiso" || fsType == "fuse.udfiso" ||
         fsType == "squashfs" || fsType == "erofs";
}

bool IsCompressedMount(const MountEntry& entry) {
  if (entry.fsType != "btrfs") return false;
  std::string value;
  for (const char* option : {"compress", "compress-force"}) {
    // compress=zstd returns true at once, while compress=no moves on to compress-force.
    if (HasMountOption(entry.fsOptions, option, &value) && value != "no" && value != "none") return true;
  }
  return false;
}

bool IsSnapImage(const MountEntry& entry) {
  return entry.fsType == "squashfs" && (IsWithin(entry.target, "/snap") || IsWithin(entry.target, "/var/lib/snapd/snap"));
}

bool IsUnderKernelTree(std::string_view target) { return IsWithin(target, "/proc") || IsWithin(target, "/sys"); }

bool ShowsWholeFilesystem(const MountEntry& entry) {
  if (entry.root == "/") return true;
  std::string subvolume;
  if (entry.fsType == "btrfs" && HasMountOption(entry.fsOptions, "subvol", &subvolume)) {
    // With subvol=/@home, a root of /@home is the whole subvolume, but /@home/docs is only a
    // directory in it.
    return NormalisePath(subvolume) == entry.root;
  }
  return false;
}

}  // namespace tarvole
