#include "platform/linux/disks/SectorProbe.h"

#include <fcntl.h>

#include <climits>
#include <cstring>

#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// Reads one sector in a helper: the question is the sector number (8 bytes)
// and the device node. Raw system calls only.
long ReadSectorWork(const char* question, std::size_t length, char* out, std::size_t capacity) {
  std::uint64_t sector = 0;
  if (length <= sizeof sector || capacity < kSectorSize) return -1;
  std::memcpy(&sector, question, sizeof sector);
  if (sector > static_cast<std::uint64_t>(LLONG_MAX / kSectorSize)) return -1;
  const long fd = raw::Call(SYS_openat, AT_FDCWD, raw::Arg(question + sizeof sector), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t got = 0;
  while (got < kSectorSize) {
    const long n = raw::Call(SYS_pread64, fd, raw::Arg(out + got), static_cast<long>(kSectorSize - got),
                             static_cast<long>(sector * kSectorSize + got));
    if (n == -EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  raw::Call(SYS_close, fd);
  return got == kSectorSize ? static_cast<long>(got) : -1;
}

}  // namespace

const Probe kSectorProbe{ReadSectorWork, WorkPlace::SharedMemory, kSectorSize};

std::string SectorQuestion(std::uint64_t sector, const std::string& node) {
  std::string question(sizeof sector, '\0');
  std::memcpy(question.data(), &sector, sizeof sector);
  return question + node;
}

}  // namespace tarvole
