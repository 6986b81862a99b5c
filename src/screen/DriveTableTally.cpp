#include "screen/DriveTableTally.h"

#include "screen/DriveRow.h"
#include "screen/DriveTableDuplicates.h"
#include "state/DriveTypes.h"

namespace tarvole {

TableTally TallyDriveTable(ProgramState& state) {
  TableTally tally;
  SuppressDuplicates(state.driveTable);
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    DriveRecord& record = state.driveTable.At(drive);
    record.driveLetter = Text(1, DriveLetter(drive));
    // A CD-ROM drive is shown even without a disc, so the user sees the letter.
    if (record.driveType != CdRomDrive && record.sizeBytes <= 0) continue;
    TableRow& row = tally.At(drive);
    row.drawn = true;
    ++state.totals.rowCount;
    ResetRowState(row.row);
    ClassifyRow(row.row, record);
    row.counted = IsCountedRow(row.row);
    if (row.counted) CountRow(state.totals, tally.sums, record);
  }
  ComputeTotalShares(state.totals, tally.sums);
  return tally;
}

}  // namespace tarvole
