#include "platform/linux/disks/SectorProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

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

// The drivers whose open asks nothing of a medium, a server or a queue of
// I/O: virtio, Xen and SCSI/SATA disks, NVMe, MMC, loop, device-mapper, md,
// compressed memory, RAM disks and persistent memory. A name is the stem and
// what follows it: a letter for the disks named sda, vdb..., a digit for the
// others. Network-backed devices (nbd, rbd, drbd), floppies and optical
// drives are not among them.
struct Driver {
  std::string_view stem;
  bool letterFollows;
};
constexpr Driver kOpensFromMemory[] = {
    {"sd", true},   {"vd", true},    {"xvd", true},  {"nvme", false}, {"mmcblk", false}, {"loop", false},
    {"dm-", false}, {"md", false},   {"zram", false}, {"ram", false},  {"pmem", false},
};

bool OfDriverOpeningFromMemory(std::string_view name) {
  for (const Driver& d : kOpensFromMemory) {
    if (name.size() <= d.stem.size() || name.substr(0, d.stem.size()) != d.stem) continue;
    const auto next = static_cast<unsigned char>(name[d.stem.size()]);
    if (d.letterFollows ? std::islower(next) != 0 : std::isdigit(next) != 0) return true;
  }
  return false;
}

// The device cannot be had here, whoever asks: a helper would be told the same.
bool RefusedOutright(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
    case ENXIO:
    case ENOENT:
    case ENODEV:
    case ENOMEDIUM:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

}  // namespace

const Probe kSectorProbe{ReadSectorWork, WorkPlace::SharedMemory, kSectorSize};

std::string SectorQuestion(std::uint64_t sector, const std::string& node) {
  std::string question(sizeof sector, '\0');
  std::memcpy(question.data(), &sector, sizeof sector);
  return question + node;
}

bool OpensWithoutWaiting(const BlockDevice& device) {
  return device.known && !device.removable && !device.disc && !device.node.empty() &&
         OfDriverOpeningFromMemory(device.name);
}

SectorHere ReadSectorHere(const BlockDevice& device, std::uint64_t sector, std::string& out) {
  out.clear();
  if (!OpensWithoutWaiting(device) || sector > static_cast<std::uint64_t>(LLONG_MAX / kSectorSize))
    return SectorHere::AskHelper;
  // The node must be the device sysfs named: a FIFO, a terminal or another
  // device put in its place is left to the helper, as it always was.
  struct stat st;
  if (stat(device.node.c_str(), &st) != 0) return RefusedOutright(errno) ? SectorHere::Refused : SectorHere::AskHelper;
  if (!S_ISBLK(st.st_mode) || st.st_rdev != makedev(device.major, device.minor)) return SectorHere::AskHelper;
  int fd;
  do {
    fd = open(device.node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return RefusedOutright(errno) ? SectorHere::Refused : SectorHere::AskHelper;
  char buffer[kSectorSize];
  iovec io{buffer, sizeof buffer};
  ssize_t n;
  // From the page cache or not at all: RWF_NOWAIT never starts a read of the
  // device, and gives EAGAIN for what is not in memory.
  do {
    n = preadv2(fd, &io, 1, static_cast<off_t>(sector * kSectorSize), RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n != static_cast<ssize_t>(kSectorSize)) return SectorHere::AskHelper;
  out.assign(buffer, sizeof buffer);
  return SectorHere::Read;
}

}  // namespace tarvole
