#include "platform/linux/disks/BlockDevice.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace tarvole {
namespace fs = std::filesystem;
namespace {

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool NameIs(const std::string& name, const std::string& stem) {
  return name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
         std::isdigit(static_cast<unsigned char>(name[stem.size()]));
}

bool IsEncrypted(const fs::path& device, int depth) {
  std::error_code ec;
  if (ReadLine(device / "dm" / "uuid").rfind("CRYPT-", 0) == 0) return true;
  if (depth >= 8) return false;
  // LVM or a partition table on top of LUKS: the crypt target is further down.
  for (const auto& slave : fs::directory_iterator(device / "slaves", ec)) {
    if (IsEncrypted(fs::canonical(slave.path(), ec), depth + 1)) return true;
  }
  if (fs::exists(device / "partition", ec) && IsEncrypted(device.parent_path(), depth + 1)) return true;
  return false;
}

}  // namespace

BlockDevice FindBlockDevice(const MountEntry& entry, const std::string& sysfsRoot) {
  BlockDevice device;
  std::uint32_t major = entry.major, minor = entry.minor;
  if (major == 0) {
    // Filesystems such as btrfs show an anonymous device number: the source
    // names the real one. Its node lives in /dev, not in the mount.
    struct stat st;
    if (entry.source.rfind("/dev/", 0) != 0 || stat(entry.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
      return device;
    major = ::major(st.st_rdev);
    minor = ::minor(st.st_rdev);
  }
  std::error_code ec;
  const fs::path link = fs::path(sysfsRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
  const fs::path dir = fs::canonical(link, ec);
  if (ec) return device;
  device.known = true;
  device.name = dir.filename().string();
  std::string devName;
  {
    std::ifstream uevent(dir / "uevent");
    std::string line;
    while (std::getline(uevent, line)) {
      if (line.rfind("DEVNAME=", 0) == 0) devName = line.substr(8);
    }
  }
  device.node = "/dev/" + (devName.empty() ? device.name : devName);
  const bool partition = fs::exists(dir / "partition", ec);
  device.removable = ReadLine((partition ? dir.parent_path() : dir) / "removable") == "1";
  device.encrypted = IsEncrypted(dir, 0);
  device.zram = NameIs(device.name, "zram");
  device.ramDisk = NameIs(device.name, "ram") || major == 1;
  device.disc = NameIs(device.name, "sr") || major == 11;
  return device;
}

}  // namespace tarvole
