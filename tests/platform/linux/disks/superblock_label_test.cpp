// The labels this program reads from superblocks itself, held to libblkid's
// on images made by each kind's own formatter: the same label, or none, every
// time, the corner cases of each kind among them.
#include "platform/linux/disks/SuperblockLabel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/disks/VolumeLabel.h"
#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

namespace fs = std::filesystem;

bool HasTool(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool ReadFile(void* context, std::uint64_t offset, char* out, std::size_t length) {
  const int fd = *static_cast<const int*>(context);
  return pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// This reader's label of an image, as the helper would give it: "" for none.
std::string Ours(LabelledKind kind, const std::string& image) {
  int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot open>";
  char label[512];
  const long n = ReadSuperblockLabel(kind, DeviceReader{ReadFile, &fd}, label, sizeof label);
  close(fd);
  return n < 0 ? "<not that kind>" : std::string(label, static_cast<std::size_t>(n));
}

// libblkid's, through the program's own use of it.
std::string Blkids(const std::string& image) { return ReadDeviceLabel(image, "/nonexistent").value_or(""); }

class Images {
 public:
  Images() {
    char pattern[] = "/tmp/tarvole-labels-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~Images() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A sparse image of `mib` MiB formatted by `format` (the image's path is
  // appended); "" when the formatter failed.
  std::string Make(int mib, std::vector<std::string> format) {
    const std::string image = dir_ + "/image-" + std::to_string(++count_);
    { std::ofstream create(image); }
    std::error_code ec;
    fs::resize_file(image, static_cast<std::uintmax_t>(mib) << 20, ec);
    format.push_back(image);
    std::string output;
    return !ec && RunProgram(format, &output) == 0 ? image : "";
  }

 private:
  std::string dir_;
  int count_ = 0;
};

struct Case {
  const char* tool;
  LabelledKind kind;
  int mib;
  std::vector<std::string> format;
  std::string label;  // what it should read; libblkid is asked too
  // Changes made to the image after formatting: (offset, bytes).
  std::function<void(const std::string& image)> afterwards = nullptr;
};

// Puts `bytes` at `offset` of the image.
void Poke(const std::string& image, std::uint64_t offset, const std::string& bytes) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The offset of the first root-directory entry of a FAT12/16 image.
std::uint64_t FatRootDirectory(const std::string& image) {
  std::ifstream f(image, std::ios::binary);
  unsigned char boot[64];
  f.read(reinterpret_cast<char*>(boot), sizeof boot);
  const std::uint64_t sector = boot[0x0B] | (boot[0x0C] << 8);
  const std::uint64_t reserved = boot[0x0E] | (boot[0x0F] << 8);
  const std::uint64_t fatSectors = boot[0x16] | (boot[0x17] << 8);
  return (reserved + boot[0x10] * fatSectors) * sector;
}

TEST(SuperblockLabel, ReadsAsLibblkidDoes) {
  Images images;
  const std::string sixteen = "ABCDEFGHIJKLMNOP";
  const Case cases[] = {
      {"mkfs.ext4", LabelledKind::Ext, 8, {"mkfs.ext4", "-q", "-F", "-L", "DATA"}, "DATA"},
      {"mkfs.ext4", LabelledKind::Ext, 8, {"mkfs.ext4", "-q", "-F"}, ""},
      {"mkfs.ext4", LabelledKind::Ext, 8, {"mkfs.ext4", "-q", "-F", "-L", sixteen}, sixteen},
      {"mkfs.ext4", LabelledKind::Ext, 8, {"mkfs.ext4", "-q", "-F", "-L", "Données été"}, "Données été"},
      {"mkfs.ext2", LabelledKind::Ext, 8, {"mkfs.ext2", "-q", "-F", "-L", "OLD ONE"}, "OLD ONE"},
      {"mkfs.ext3", LabelledKind::Ext, 8, {"mkfs.ext3", "-q", "-F", "-L", "trailing  "}, "trailing"},
      {"mkfs.xfs", LabelledKind::Xfs, 320, {"mkfs.xfs", "-q", "-f", "-L", "XFSDATA"}, "XFSDATA"},
      {"mkfs.xfs", LabelledKind::Xfs, 320, {"mkfs.xfs", "-q", "-f", "-L", "twelve_chars"}, "twelve_chars"},
      {"mkfs.xfs", LabelledKind::Xfs, 320, {"mkfs.xfs", "-q", "-f"}, ""},
      {"mkfs.btrfs", LabelledKind::Btrfs, 128, {"mkfs.btrfs", "-q", "-f", "-L", "Sauvegarde Hôte"}, "Sauvegarde Hôte"},
      {"mkfs.btrfs", LabelledKind::Btrfs, 128, {"mkfs.btrfs", "-q", "-f"}, ""},
      {"mkfs.vfat", LabelledKind::Fat, 8, {"mkfs.vfat", "-F", "12", "-n", "FLOPPY"}, "FLOPPY"},
      {"mkfs.vfat", LabelledKind::Fat, 32, {"mkfs.vfat", "-F", "16", "-n", "USB STICK"}, "USB STICK"},
      {"mkfs.vfat", LabelledKind::Fat, 64, {"mkfs.vfat", "-F", "32", "-n", "EFI"}, "EFI"},
      {"mkfs.vfat", LabelledKind::Fat, 64, {"mkfs.vfat", "-F", "32"}, ""},
      {"mkfs.vfat", LabelledKind::Fat, 32, {"mkfs.vfat", "-F", "16"}, ""},
      // The root directory's label entry deleted: the boot sector's copy alone.
      {"mkfs.vfat", LabelledKind::Fat, 32, {"mkfs.vfat", "-F", "16", "-n", "BOOTONLY"}, "",
       [](const std::string& image) { Poke(image, FatRootDirectory(image), "\xE5"); }},
      // Another kind than the one asked for.
      {"mkfs.ext4", LabelledKind::Xfs, 8, {"mkfs.ext4", "-q", "-F", "-L", "NOT XFS"}, "<not that kind>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.front() + " " + c.label);
    if (!HasTool(c.tool)) {
      std::cout << "[ skipped  ] " << c.tool << " is not installed\n";
      continue;
    }
    const std::string image = images.Make(c.mib, c.format);
    ASSERT_FALSE(image.empty());
    if (c.afterwards) c.afterwards(image);
    EXPECT_EQ(Ours(c.kind, image), c.label);
    if (c.label != "<not that kind>") {
      EXPECT_EQ(Ours(c.kind, image), Blkids(image)) << "libblkid reads it otherwise";
    }
  }
}

TEST(SuperblockLabel, KindsByTheMountTablesNames) {
  EXPECT_EQ(LabelledKindOf("ext4"), LabelledKind::Ext);
  EXPECT_EQ(LabelledKindOf("ext2"), LabelledKind::Ext);
  EXPECT_EQ(LabelledKindOf("xfs"), LabelledKind::Xfs);
  EXPECT_EQ(LabelledKindOf("btrfs"), LabelledKind::Btrfs);
  EXPECT_EQ(LabelledKindOf("vfat"), LabelledKind::Fat);
  for (const char* other : {"ntfs3", "exfat", "f2fs", "iso9660", "tmpfs", "", "fuse.sshfs"}) {
    EXPECT_EQ(LabelledKindOf(other), LabelledKind::None) << other;
  }
}

}  // namespace
}  // namespace tarvole::testing
