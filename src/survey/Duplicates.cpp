#include "survey/Duplicates.h"

#include "state/DriveFigures.h"

namespace tarvole {

std::optional<int> DuplicateOf(const DriveTable& table, int drive) {
  // Setting every later twin of a volume to 0, letter by letter, leaves the
  // lowest one standing: the same as looking for a lower twin. A drive of size
  // 0 or less has no row to lose, or the row of dots of a disc drive.
  const DriveRecord& mine = table.At(drive);
  if (mine.sizeBytes <= 0) return std::nullopt;
  for (int other = kFirstDrive; other < drive; ++other) {
    const DriveRecord& theirs = table.At(other);
    if (SameVolume(theirs, mine)) return other;
  }
  return std::nullopt;
}

}  // namespace tarvole
