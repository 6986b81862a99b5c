#pragma once
// The question of one 512-byte sector of a device (the classifier's absolute
// disk read, a boot sector as a rule), asked behind the deadline in a helper
// that shares the program's memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

inline constexpr std::size_t kSectorSize = 512;

extern const Probe kSectorProbe;

// The question's text: the sector number, then the device node.
std::string SectorQuestion(std::uint64_t sector, const std::string& node);

}  // namespace tarvole
