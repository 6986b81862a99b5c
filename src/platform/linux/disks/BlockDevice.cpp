#include "platform/linux/disks/BlockDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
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

Uevent ReadUevent(int dir) {
  Uevent out;
  const Fd fd(RetryOnInterrupt([&] { return openat(dir, "uevent", O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
  if (!fd.Valid()) return out;
  char buf[4096];
  const ssize_t n = RetryOnInterrupt([&] { return read(fd.Get(), buf, sizeof buf); });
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

bool IsPartition(int dir, const Uevent& uevent) {
  if (!uevent.devType.empty()) return uevent.devType == "partition";
  return Exists(dir, "partition");
}

bool NameIs(const std::string& name, const std::string& stem) {
  return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
         std::isdigit(static_cast<unsigned char>(name[stem.size()]));
}

bool IsEncrypted(int device, bool partition, int depth, bool maybeMapper = true);

// The devices a device is built on: LVM or a partition table on top of LUKS,
// RAID over encrypted disks. Read with getdents64 itself: a directory stream
// would cost three more system calls, for every drive.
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
      if (entry->d_name[0] == '.') continue;
      const Fd slave = OpenDirectory(slaves.Get(), entry->d_name);
      if (slave.Valid() && IsEncrypted(slave.Get(), Exists(slave.Get(), "partition"), depth + 1)) return true;
    }
  }
}

// A dm-crypt target, or a device built on one. `maybeMapper` false: the name
// says it is no device-mapper device, so it has no dm/uuid to look at.
bool IsEncrypted(int device, bool partition, int depth, bool maybeMapper) {
  if (maybeMapper && ReadLine(device, "dm/uuid").rfind("CRYPT-", 0) == 0) return true;
  if (depth >= 8) return false;
  if (AnySlaveEncrypted(device, depth)) return true;
  if (partition) {
    const Fd disk = OpenDirectory(device, "..");
    if (disk.Valid() && IsEncrypted(disk.Get(), false, depth + 1)) return true;
  }
  return false;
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
  // The link's last step names the device's directory: "../../devices/.../sda/sda1".
  char target[4096];
  const ssize_t length = readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return device;
  std::string_view path(target, static_cast<std::size_t>(length));
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const Fd dir = OpenDirectory(AT_FDCWD, link.c_str());
  if (!dir.Valid()) return device;
  device.known = true;
  device.major = major;
  device.minor = minor;
  device.name = std::string(path.substr(path.rfind('/') + 1));
  const Uevent uevent = ReadUevent(dir.Get());
  device.node = "/dev/" + (uevent.devName.empty() ? device.name : uevent.devName);
  const bool partition = IsPartition(dir.Get(), uevent);
  // A partition's disk says whether it is removable; ".." from a device's
  // directory is its disk's.
  device.removable = ReadLine(dir.Get(), partition ? "../removable" : "removable") == "1";
  device.encrypted = IsEncrypted(dir.Get(), partition, 0, device.name.rfind("dm-", 0) == 0);
  device.zram = NameIs(device.name, "zram");
  device.ramDisk = NameIs(device.name, "ram") || major == 1;
  device.disc = NameIs(device.name, "sr") || major == 11;
  return device;
}

}  // namespace tarvole
