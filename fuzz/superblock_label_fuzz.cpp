// Any bytes as the start of a device -> the label this program reads from
// the superblock of the kind the first byte names. It never reads past what it
// is given nor writes past its room, and wherever libblkid takes the same bytes
// for that kind of filesystem, it reads the same label.
#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzArguments.h"
#include "platform/linux/disks/SuperblockLabel.h"

using namespace tarvole;

namespace {

bool ReadBytes(void* context, std::uint64_t offset, char* out, std::size_t length) {
  const auto& image = *static_cast<const std::string*>(context);
  if (offset > image.size() || length > image.size() - offset) return false;
  std::memcpy(out, image.data() + offset, length);
  return true;
}

LabelledKind KindOfBlkidType(std::string_view type) {
  if (type == "ext2" || type == "ext3" || type == "ext4" || type == "jbd") return LabelledKind::Ext;
  if (type == "xfs") return LabelledKind::Xfs;
  if (type == "btrfs") return LabelledKind::Btrfs;
  if (type == "vfat") return LabelledKind::Fat;
  return LabelledKind::None;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto kind = static_cast<LabelledKind>(1 + data[0] % 4);
  const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
  char label[300];
  const long n = ReadSuperblockLabel(kind, DeviceReader{ReadBytes, const_cast<std::string*>(&image)}, label, sizeof label);
  fuzzing::Require(n >= -1 && n <= static_cast<long>(sizeof label));

  const int fd = memfd_create("image", MFD_CLOEXEC);
  if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
    if (fd >= 0) close(fd);
    return 0;
  }
  blkid_probe probe = blkid_new_probe();
  if (probe != nullptr && blkid_probe_set_device(probe, fd, 0, 0) == 0) {
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    const char* type = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &type, nullptr) == 0 &&
        type != nullptr && KindOfBlkidType(type) == kind) {
      const char* theirs = nullptr;
      std::size_t length = 0;
      std::string expected;
      if (blkid_probe_lookup_value(probe, "LABEL", &theirs, &length) == 0 && theirs != nullptr) expected = theirs;
      // Where libblkid finds no label, ours may also refuse the bytes as not of
      // that kind (a FAT boot sector with no FAT size): either way the drive shows
      // no label. Wherever libblkid reads one, ours must read the same.
      if (expected.empty()) {
        fuzzing::Require(n <= 0);
      } else {
        fuzzing::Require(n >= 0 && std::string(label, static_cast<std::size_t>(n)) == expected);
      }
    }
  }
  if (probe != nullptr) blkid_free_probe(probe);
  close(fd);
  return 0;
}
