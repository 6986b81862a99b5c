#include "platform/linux/disks/LabelProbe.h"

#include <fcntl.h>

#include <cstring>

#include "platform/linux/disks/LabelSources.h"
#include "platform/linux/disks/SuperblockLabel.h"
#include "platform/linux/disks/VolumeLabel.h"
#include "platform/linux/guard/HelperBoard.h"
#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// The question: the reader's kind (one byte), then the device node, the
// directory, udev's record of the device and its by-label directory, each
// ended by a zero.
struct Question {
  LabelledKind kind = LabelledKind::None;
  const char* node = "";
  const char* directory = "";
  const char* udevRecord = "";
  const char* byLabel = "";
};

bool Parse(const char* text, std::size_t length, Question& q) {
  if (length < 2 || text[length - 1] != '\0') return false;
  q.kind = static_cast<LabelledKind>(text[0]);
  const char** fields[] = {&q.node, &q.directory, &q.udevRecord, &q.byLabel};
  std::size_t at = 1;
  for (const char** field : fields) {
    if (at >= length) return false;
    *field = text + at;
    at += std::strlen(text + at) + 1;
  }
  return true;
}

// What is left to ask once the filesystem and the device have not told.
long FromUdev(const Question& q, char* out, std::size_t capacity) {
  const long fromRecord = LabelFromUdevRecord(q.udevRecord, out, capacity);
  if (fromRecord >= 0) return fromRecord;
  const long fromLinks = LabelFromLinks(q.node, q.byLabel, out, capacity);
  return fromLinks < 0 ? 0 : fromLinks;
}

// In a forked helper: libblkid allocates. "" for none.
long BlkidLabelWork(const char* text, std::size_t length, char* out, std::size_t capacity) {
  Question q;
  if (!Parse(text, length, q)) return -1;
  const long fromFilesystem = LabelFromFilesystem(q.directory, out, capacity);
  if (fromFilesystem >= 0) return fromFilesystem;
  // A device that cannot be opened is no answer yet.
  const auto label = ProbeDeviceLabel(q.node);
  if (!label) return FromUdev(q, out, capacity);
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

// Raw system calls only.
long SuperblockLabelWork(const char* text, std::size_t length, char* out, std::size_t capacity) {
  Question q;
  if (!Parse(text, length, q)) return -1;
  const long fromFilesystem = LabelFromFilesystem(q.directory, out, capacity);
  if (fromFilesystem >= 0) return fromFilesystem;
  long fd = raw::Call(SYS_openat, AT_FDCWD, raw::Arg(q.node), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromUdev(q, out, capacity);
  const DeviceReader device{ReadDevice, &fd};
  const long label = ReadSuperblockLabel(q.kind, device, out, capacity);
  raw::Call(SYS_close, fd);
  return label < 0 ? 0 : label;
}

// A Btrfs label is the longest, 256 bytes.
const Probe kSuperblockLabelProbe{SuperblockLabelWork, WorkPlace::SharedMemory, 320};

}  // namespace

LabelQuestion AskLabel(const std::string& fsType, const BlockDevice& device, const std::string& directory,
                       const LabelPlaces& places) {
  const LabelledKind kind = LabelledKindOf(fsType);
  const std::string record = places.udevData + "/b" + std::to_string(device.major) + ":" + std::to_string(device.minor);
  const std::string tail = record + '\0' + places.byLabel + '\0';
  // A directory too long to go with the rest is not asked: the device is.
  const bool fits = 1 + device.node.size() + directory.size() + tail.size() + 2 <= kQuestionRoom;
  const std::string through = fits ? directory : "";
  std::string text = std::string(1, static_cast<char>(kind)) + device.node + '\0' + through + '\0' + tail;
  return {kind == LabelledKind::None ? &kBlkidLabelProbe : &kSuperblockLabelProbe, std::move(text)};
}

}  // namespace tarvole
