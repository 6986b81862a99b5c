#include "platform/linux/disks/SuperblockLabel.h"

#include <cstring>

namespace tarvole {

long KeepLabel(const char* label, std::size_t length, char* out, std::size_t capacity) {
  std::size_t n = 0;
  while (n < length && label[n] != '\0') ++n;
  while (n > 0 && (label[n - 1] == ' ' || (label[n - 1] >= '\t' && label[n - 1] <= '\r'))) --n;
  if (n > capacity) n = capacity;
  std::memcpy(out, label, n);
  return static_cast<long>(n);
}

namespace {

std::uint32_t Le16(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

std::uint32_t Le32(const char* p) { return Le16(p) | (Le16(p + 2) << 16); }

bool Read(const DeviceReader& device, std::uint64_t offset, char* out, std::size_t length) {
  return device.read != nullptr && device.read(device.context, offset, out, length);
}

long ExtLabel(const DeviceReader& device, char* out, std::size_t capacity) {
  // The superblock at 1 KiB: the magic at 38h, the volume name at 78h.
  char block[0x88];
  if (!Read(device, 1024, block, sizeof block) || Le16(block + 0x38) != 0xEF53) return -1;
  return KeepLabel(block + 0x78, 16, out, capacity);
}

long XfsLabel(const DeviceReader& device, char* out, std::size_t capacity) {
  char block[120];
  if (!Read(device, 0, block, sizeof block) || std::memcmp(block, "XFSB", 4) != 0) return -1;
  return KeepLabel(block + 108, 12, out, capacity);
}

long BtrfsLabel(const DeviceReader& device, char* out, std::size_t capacity) {
  // The primary superblock at 64 KiB: the magic at 40h, the label at 12Bh.
  constexpr std::uint64_t kAt = 0x10000;
  char magic[8];
  char label[256];
  if (!Read(device, kAt + 0x40, magic, sizeof magic) || std::memcmp(magic, "_BHRfS_M", 8) != 0) return -1;
  if (!Read(device, kAt + 0x12B, label, sizeof label)) return -1;
  return KeepLabel(label, sizeof label, out, capacity);
}

// A volume-label entry among `entries` directory entries at `offset`: the
// first whose attributes say volume label (not a long name, not a directory),
// before the end mark. Copied into `label` (11 bytes).
bool FatDirectoryLabel(const DeviceReader& device, std::uint64_t offset, std::uint64_t entries, char* label) {
  char chunk[4096];
  constexpr std::uint64_t kPerChunk = sizeof chunk / 32;
  for (std::uint64_t first = 0; first < entries; first += kPerChunk) {
    const std::uint64_t count = entries - first < kPerChunk ? entries - first : kPerChunk;
    // The label is nearly always the first entry: a directory cut short
    // (a device that ends inside it) is read entry by entry as far as it goes.
    const bool whole = Read(device, offset + first * 32, chunk, static_cast<std::size_t>(count) * 32);
    for (std::uint64_t i = 0; i < count; ++i) {
      char* entry = chunk + i * 32;
      if (!whole && !Read(device, offset + (first + i) * 32, entry, 32)) return false;
      const auto lead = static_cast<unsigned char>(entry[0]);
      const auto attributes = static_cast<unsigned char>(entry[11]);
      if (lead == 0x00) return false;
      if (lead == 0xE5 || Le16(entry + 20) != 0 || Le16(entry + 26) != 0 || (attributes & 0x3F) == 0x0F) continue;
      if ((attributes & (0x08 | 0x10)) == 0x08) {
        std::memcpy(label, entry, 11);
        if (static_cast<unsigned char>(label[0]) == 0x05) label[0] = static_cast<char>(0xE5);
        return true;
      }
    }
  }
  return false;
}

long FatLabel(const DeviceReader& device, char* out, std::size_t capacity) {
  char boot[512];
  if (!Read(device, 0, boot, sizeof boot)) return -1;
  const std::uint32_t sectorSize = Le16(boot + 0x0B);
  const std::uint32_t clusterSectors = static_cast<unsigned char>(boot[0x0D]);
  const std::uint32_t reserved = Le16(boot + 0x0E);
  const std::uint32_t fats = static_cast<unsigned char>(boot[0x10]);
  const bool sizes = sectorSize >= 512 && sectorSize <= 4096 && (sectorSize & (sectorSize - 1)) == 0 &&
                     clusterSectors != 0 && (clusterSectors & (clusterSectors - 1)) == 0;
  if (!sizes || reserved == 0 || fats == 0) return -1;
  char label[11];
  bool found = false;
  if (const std::uint32_t fatSectors = Le16(boot + 0x16); fatSectors != 0) {
    // FAT12 and FAT16: the root directory follows the FATs.
    const std::uint64_t root = (static_cast<std::uint64_t>(reserved) + fats * fatSectors) * sectorSize;
    found = FatDirectoryLabel(device, root, Le16(boot + 0x11), label);
  } else if (const std::uint32_t fat32Sectors = Le32(boot + 0x24); fat32Sectors != 0) {
    // FAT32: the root directory is a chain of clusters, followed through the
    // first FAT (a bounded number of them).
    const std::uint64_t dataStart = static_cast<std::uint64_t>(reserved) + static_cast<std::uint64_t>(fats) * fat32Sectors;
    const std::uint64_t fatEntries = static_cast<std::uint64_t>(fat32Sectors) * sectorSize / 4;
    std::uint32_t next = Le32(boot + 0x2C);
    for (int hops = 0; hops < 100 && next >= 2 && next < fatEntries && !found; ++hops) {
      const std::uint64_t at = (dataStart + static_cast<std::uint64_t>(next - 2) * clusterSectors) * sectorSize;
      found = FatDirectoryLabel(device, at, static_cast<std::uint64_t>(clusterSectors) * sectorSize / 32, label);
      char entry[4];
      if (!found && !Read(device, static_cast<std::uint64_t>(reserved) * sectorSize + next * 4ull, entry, 4)) break;
      next = Le32(entry) & 0x0FFFFFFF;
    }
  } else {
    return -1;
  }
  // Only the directory's entry counts, as for libblkid: the boot sector's
  // copy ("NO NAME" when the formatter was given none) is not the label.
  if (!found) return 0;
  return KeepLabel(label, sizeof label, out, capacity);
}

}  // namespace

LabelledKind LabelledKindOf(std::string_view fsType) {
  if (fsType == "ext2" || fsType == "ext3" || fsType == "ext4") return LabelledKind::Ext;
  if (fsType == "xfs") return LabelledKind::Xfs;
  if (fsType == "btrfs") return LabelledKind::Btrfs;
  if (fsType == "vfat" || fsType == "msdos") return LabelledKind::Fat;
  return LabelledKind::None;
}

long ReadSuperblockLabel(LabelledKind kind, const DeviceReader& device, char* out, std::size_t capacity) {
  switch (kind) {
    case LabelledKind::Ext:
      return ExtLabel(device, out, capacity);
    case LabelledKind::Xfs:
      return XfsLabel(device, out, capacity);
    case LabelledKind::Btrfs:
      return BtrfsLabel(device, out, capacity);
    case LabelledKind::Fat:
      return FatLabel(device, out, capacity);
    case LabelledKind::None:
      break;
  }
  return -1;
}

}  // namespace tarvole
