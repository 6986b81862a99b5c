#include "platform/linux/disks/BlockDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/linux/SystemCalls.h"
#include "platform/linux/disks/FilesystemKinds.h"

namespace tarvole {
namespace {

// sysfs is walked with descriptors, one directory relative to the one before:
// the kernel follows the links and resolves "..", so no path is ever built and
// resolved again, and a pass costs a handful of system calls per drive.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

Fd OpenDirectory(int at, const char* path) {
  return Fd(RetryOnInterrupt([&] { return openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

// The first line of a small attribute file; empty when there is none.
std::string ReadLine(int at, const char* path) {
  const Fd fd(RetryOnInterrupt([&] { return openat(at, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd.Valid()) return {};
  char buf[4096];
  const ssize_t n = RetryOnInterrupt([&] { return read(fd.Get(), buf, sizeof buf); });
  if (n <= 0) return {};
  std::string text(buf, static_cast<std::size_t>(n));
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

bool Exists(int at, const char* path) { return faccessat(at, path, F_OK, 0) == 0; }

// What a device's uevent says: its node's name under /dev, and whether it is
// a partition.
struct Uevent {
  std::string devName;
  std::string devType;  // "disk", "partition"
};

// Nothing when the device has no uevent: sysfs does not list it.
std::optional<Uevent> ReadUevent(const std::string& path) {
  const Fd fd(RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd.Valid()) return std::nullopt;
  char buf[4096];
  const ssize_t n = RetryOnInterrupt([&] { return read(fd.Get(), buf, sizeof buf); });
  Uevent out;
  if (n <= 0) return out;
  const std::string_view text(buf, static_cast<std::size_t>(n));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, 8) == "DEVNAME=") out.devName = line.substr(8);
    if (line.substr(0, 8) == "DEVTYPE=") out.devType = line.substr(8);
    start = end + 1;
  }
  return out;
}

// The name of the device's directory in sysfs, from the last step of its
// link: "../../devices/.../sda/sda1".
std::string NameOfLink(const std::string& link) {
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  std::string_view path(target, static_cast<std::size_t>(length));
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path.substr(path.rfind('/') + 1));
}

bool NameIs(std::string_view name, std::string_view stem) {
  return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
         std::isdigit(static_cast<unsigned char>(name[stem.size()]));
}

// Only the device mapper, md and bcache build a device on others (their
// "slaves"), and the kernel names theirs, and their partitions, so: any
// other device, and any partition of one, is no dm-crypt target and stands
// on none. Its uevent and removable attribute are all that is read of it.
bool StandsOnOthers(std::string_view name) {
  return name.starts_with("dm-") || name.starts_with("md") || name.starts_with("bcache");
}

bool IsEncrypted(int device, std::string_view name, bool partition, int depth);

// The devices a device is built on: LVM or a partition table on top of LUKS,
// RAID over encrypted disks. Read with getdents64 itself: a directory stream
// would cost three more system calls.
bool AnySlaveEncrypted(int device, int depth) {
  const Fd slaves(RetryOnInterrupt([&] { return openat(device, "slaves", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!slaves.Valid()) return false;
  alignas(8) char buf[4096];
  for (;;) {
    const long n = RetryOnInterrupt([&] { return syscall(SYS_getdents64, slaves.Get(), buf, sizeof buf); });
    if (n <= 0) return false;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.' || !StandsOnOthers(entry->d_name)) continue;
      const Fd slave = OpenDirectory(slaves.Get(), entry->d_name);
      if (slave.Valid() && IsEncrypted(slave.Get(), entry->d_name, Exists(slave.Get(), "partition"), depth + 1)) {
        return true;
      }
    }
  }
}

// A dm-crypt target, or a device built on one; `name` is the device's, or,
// for a partition, its own, which starts as its disk's does.
bool IsEncrypted(int device, std::string_view name, bool partition, int depth) {
  if (!partition && name.starts_with("dm-") && ReadLine(device, "dm/uuid").rfind("CRYPT-", 0) == 0) return true;
  if (depth >= 8) return false;
  // A partition has no slaves of its own: its disk's are the ones.
  if (!partition) return AnySlaveEncrypted(device, depth);
  const Fd disk = OpenDirectory(device, "..");
  return disk.Valid() && IsEncrypted(disk.Get(), name, false, depth + 1);
}

}  // namespace

BlockDevice FindBlockDevice(const MountEntry& entry, const std::string& sysfsRoot) {
  BlockDevice device;
  std::uint32_t major = entry.major, minor = entry.minor;
  if (major == 0) {
    // Filesystems such as btrfs show an anonymous device number: the source
    // names the real one. Its node lives in /dev, not in the mount. A FUSE
    // server names itself as it likes, "/dev/sda" included: only a filesystem
    // that lives on block devices is taken at its word.
    struct stat st;
    if (!IsOnBlockDevice(entry) || stat(entry.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return device;
    major = ::major(st.st_rdev);
    minor = ::minor(st.st_rdev);
  }
  const std::string link = sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // Each attribute is opened by its path through the link: the kernel follows
  // it (and ".." from the device's directory is its disk's), so the device's
  // directory itself is opened only for a device built on others.
  const std::optional<Uevent> uevent = ReadUevent(link + "/uevent");
  if (!uevent) return device;
  // The kernel names a node after the device, a "/" in its name a "!" in sysfs.
  device.name = uevent->devName;
  for (char& c : device.name) c = c == '/' ? '!' : c;
  if (device.name.empty()) device.name = NameOfLink(link);
  if (device.name.empty()) return device;
  device.known = true;
  device.major = major;
  device.minor = minor;
  device.node = "/dev/" + (uevent->devName.empty() ? device.name : uevent->devName);
  const bool partition =
      uevent->devType.empty() ? Exists(AT_FDCWD, (link + "/partition").c_str()) : uevent->devType == "partition";
  // A partition's disk says whether it is removable.
  device.removable = ReadLine(AT_FDCWD, (link + (partition ? "/../removable" : "/removable")).c_str()) == "1";
  if (StandsOnOthers(device.name)) {
    const Fd dir = OpenDirectory(AT_FDCWD, link.c_str());
    device.encrypted = dir.Valid() && IsEncrypted(dir.Get(), device.name, partition, 0);
  }
  device.zram = NameIs(device.name, "zram");
  device.ramDisk = NameIs(device.name, "ram") || major == 1;
  device.disc = NameIs(device.name, "sr") || major == 11;
  return device;
}

}  // namespace tarvole
