#pragma once
// One 512-byte sector of a device (the classifier's absolute disk read, a boot
// sector as a rule): read by the program itself when the kernel has it in
// memory and the device's open cannot wait, otherwise asked behind the
// deadline in a helper that shares the program's memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/disks/BlockDevice.h"
#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

inline constexpr std::size_t kSectorSize = 512;

extern const Probe kSectorProbe;

// The question's text: the sector number, then the device node.
std::string SectorQuestion(std::uint64_t sector, const std::string& node);

// What a read of a sector by the program itself came to.
enum class SectorHere {
  Read,       // the sector, from memory
  Refused,    // the device cannot be opened here: the drive is not ready
  AskHelper,  // not in memory, or not a device to open here: ask a helper
};

// Whether `device` is one whose open never waits on a medium, a server or
// another process's I/O: a fixed local disk (not removable, not an optical
// drive) of a driver known to open from memory.
bool OpensWithoutWaiting(const BlockDevice& device);

// Reads `sector` of `device` without waiting: from the kernel's cache of the
// device, or not at all. Never starts I/O on the device.
SectorHere ReadSectorHere(const BlockDevice& device, std::uint64_t sector, std::string& out);

}  // namespace tarvole
