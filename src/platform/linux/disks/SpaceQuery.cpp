/*
 * Asks for a directory's space through a guarded probe and turns the raw counts into free and
 * total bytes. QuerySpace hands SpaceWork to the probe, whose answer string carries the block of
 * counts that SpaceWork wrote; SpaceFromAnswer checks its length and unpacks it, and
 * FiguresFromCounts does the arithmetic on the asking side.
 */
#include "platform/linux/disks/SpaceQuery.h"

#include <sys/statvfs.h>

#include <cstring>
#include <limits>

namespace tarvole {
namespace {

struct Counts {
  std::uint64_t fragmentSize, blocks, freeBlocks, availableBlocks;
};

// The division catches a product past the largest signed value before it is formed; a size of 0
// skips the division and gives 0.
std::int64_t Bytes(std::uint64_t count, std::uint64_t size) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (size != 0 && count > kMax / size) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(count * size);
}

}  // namespace

long SpaceWork(const char* path, char* out, std::size_t capacity) {
  struct statvfs s;
  if (capacity < sizeof(Counts) || statvfs(path, &s) != 0) return -1;
  const Counts c{s.f_frsize != 0 ? s.f_frsize : s.f_bsize, s.f_blocks, s.f_bfree, s.f_bavail};
  std::memcpy(out, &c, sizeof c);
  return static_cast<long>(sizeof c);
}

std::optional<SpaceFigures> SpaceFromAnswer(const std::string& answer) {
  // The copy below takes a whole Counts, so a shorter or longer answer is refused.
  if (answer.size() != sizeof(Counts)) return std::nullopt;
  Counts c;
  std::memcpy(&c, answer.data(), sizeof c);
  return FiguresFromCounts(c.fragmentSize, c.blocks, c.freeBlocks, c.availableBlocks);
}

SpaceFigures FiguresFromCounts(std::uint64_t fragmentSize, std::uint64_t blocks, std::uint64_t freeBlocks,
                               std::uint64_t availableBlocks) {
  // Some filesystems report more free than total blocks; df then shows no
  // used space rather than a huge one, and so does this.
  const std::uint64_t used = blocks > freeBlocks ? blocks - freeBlocks : 0;
  // The limit is tested by subtraction, since the sum itself could wrap to a small number. With
  // 100 blocks, 120 free and 90 available, used is 0 and total 90.
  const std::uint64_t total =
      used > std::numeric_limits<std::uint64_t>::max() - availableBlocks ? std::numeric_limits<std::uint64_t>::max()
                                                                          : used + availableBlocks;
  return SpaceFigures{Bytes(availableBlocks, fragmentSize), Bytes(total, fragmentSize)};
}

std::optional<SpaceFigures> QuerySpace(GuardedProbe& probe, int slot, const std::string& directory) {
  std::string answer;
  if (probe.Run(slot, directory, SpaceWork, answer) != GuardedProbe::Outcome::Answered) return std::nullopt;
  return SpaceFromAnswer(answer);
}

}  // namespace tarvole
