#pragma once
// Free and total bytes of a directory's filesystem, asked behind a deadline.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/disks/GuardedProbe.h"

namespace tarvole {

struct SpaceFigures {
  std::int64_t freeBytes = -1;   // available to an ordinary user: f_bavail x f_frsize
  std::int64_t totalBytes = -1;  // used plus available: (f_blocks - f_bfree + f_bavail) x f_frsize
};

// The figures from statvfs's counts, as df computes size and avail; counts that
// do not fit in 64 signed bits are held at the largest value.
SpaceFigures FiguresFromCounts(std::uint64_t fragmentSize, std::uint64_t blocks, std::uint64_t freeBlocks,
                               std::uint64_t availableBlocks);

// The helper's half of a space question (statvfs of the path), and the
// figures from its answer: for asking many at once with RunGuardedBatch.
long SpaceWork(const char* directory, char* out, std::size_t capacity);
std::optional<SpaceFigures> SpaceFromAnswer(const std::string& answer);

// statvfs of `directory` in a helper process; nothing when it fails or has not
// answered within the probe's deadline (or is still stuck from an earlier pass).
std::optional<SpaceFigures> QuerySpace(GuardedProbe& probe, int slot, const std::string& directory);

}  // namespace tarvole
