#include "platform/linux/disks/LabelProbe.h"

#include <fcntl.h>

#include <cstring>

#include "platform/Text.h"
#include "platform/linux/guard/RawSystemCalls.h"
#include "platform/linux/disks/SuperblockLabel.h"
#include "platform/linux/disks/VolumeLabel.h"

namespace tarvole {
namespace {

// In a forked helper: libblkid allocates. "" for none.
long BlkidLabelWork(const char* node, std::size_t, char* out, std::size_t capacity) {
  const auto label = ReadDeviceLabel(node);
  if (!label) return 0;
  const std::size_t n = label->size() < capacity ? label->size() : capacity;
  std::memcpy(out, label->data(), n);
  return static_cast<long>(n);
}

const Probe kBlkidLabelProbe{BlkidLabelWork, WorkPlace::OwnMemory, 512};

bool ReadDevice(void* context, std::uint64_t offset, char* out, std::size_t length) {
  const long fd = *static_cast<const long*>(context);
  std::size_t got = 0;
  while (got < length) {
    const long n = raw::Call(SYS_pread64, fd, raw::Arg(out + got), static_cast<long>(length - got),
                             static_cast<long>(offset + got));
    if (n == -EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The udev link in /dev/disk/by-label that leads to the node, its name
// decoded (udev writes unsafe bytes as \xHH); 0 when there is none.
long LabelFromLinks(const char* node, char* out, std::size_t capacity) {
  const char* base = std::strrchr(node, '/');
  base = base != nullptr ? base + 1 : node;
  const long dir = raw::Call(SYS_openat, AT_FDCWD, raw::Arg("/dev/disk/by-label"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  char entries[4096];
  long found = 0;
  for (long n; found == 0 && (n = raw::Call(SYS_getdents64, dir, raw::Arg(entries), sizeof entries)) > 0;) {
    for (long at = 0; at < n && found == 0;) {
      const char* entry = entries + at;
      std::uint16_t size = 0;
      std::memcpy(&size, entry + 16, sizeof size);
      const char* name = entry + 19;
      at += size;
      if (size == 0) break;
      char target[256];
      const long length = raw::Call(SYS_readlinkat, dir, raw::Arg(name), raw::Arg(target), sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      const char* last = std::strrchr(target, '/');
      if (std::strcmp(last != nullptr ? last + 1 : target, base) != 0) continue;
      std::size_t k = 0;
      for (std::size_t i = 0; name[i] != '\0' && k < capacity; ++i) {
        if (name[i] == '\\' && name[i + 1] == 'x' && HexDigitValue(name[i + 2]) >= 0 && HexDigitValue(name[i + 3]) >= 0) {
          out[k++] = static_cast<char>(HexDigitValue(name[i + 2]) * 16 + HexDigitValue(name[i + 3]));
          i += 3;
        } else {
          out[k++] = name[i];
        }
      }
      found = static_cast<long>(k);
    }
  }
  raw::Call(SYS_close, dir);
  return found;
}

// The question: the kind (one byte) and the node. Raw system calls only.
long SuperblockLabelWork(const char* question, std::size_t length, char* out, std::size_t capacity) {
  if (length < 2) return -1;
  const auto kind = static_cast<LabelledKind>(question[0]);
  const char* node = question + 1;
  long fd = raw::Call(SYS_openat, AT_FDCWD, raw::Arg(node), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LabelFromLinks(node, out, capacity);
  const DeviceReader device{ReadDevice, &fd};
  const long label = ReadSuperblockLabel(kind, device, out, capacity);
  raw::Call(SYS_close, fd);
  return label < 0 ? 0 : label;
}

// A Btrfs label is the longest, 256 bytes.
const Probe kSuperblockLabelProbe{SuperblockLabelWork, WorkPlace::SharedMemory, 320};

}  // namespace

LabelQuestion AskLabel(const std::string& fsType, const std::string& node) {
  const LabelledKind kind = LabelledKindOf(fsType);
  if (kind == LabelledKind::None) return {&kBlkidLabelProbe, node};
  return {&kSuperblockLabelProbe, std::string(1, static_cast<char>(kind)) + node};
}

}  // namespace tarvole
