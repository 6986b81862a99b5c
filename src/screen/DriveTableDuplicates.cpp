#include "screen/DriveTableDuplicates.h"

#include "state/DriveFigures.h"

namespace tarvole {

void SuppressDuplicates(DriveTable& table) {
  // Every ordered pair, the kept drive in the outer loop. A drive zeroed here may
  // go on to zero others of size 0: they have no row anyway, or the placeholder
  // row of a CD-ROM drive, which shows no value.
  for (int j = kFirstDrive; j <= kLastDrive; ++j) {
    for (int i = kFirstDrive; i <= kLastDrive; ++i) {
      if (i == j) continue;
      const DriveRecord& kept = table.At(j);
      DriveRecord& other = table.At(i);
      if (SameVolume(other, kept)) {
        other.sizeBytes = 0;
        other.usedBytes = 0;
        other.freeBytes = 0;
      }
    }
  }
}

}  // namespace tarvole
