#include "screen/DriveTable.h"

#include "screen/DateTimeLine.h"
#include "screen/DriveRow.h"
#include "screen/DriveTableDuplicates.h"
#include "screen/DriveTableFoot.h"
#include "screen/DriveTableHead.h"
#include "state/DriveTypes.h"

namespace tarvole {

void RenderDriveTable(ProgramState& state, Console& console, DosServices& dos) {
  WriteTableHead(console, state.options.numericPercent);
  RowContext context;
  context.currentDrive = dos.QueryCurrentDrive();
  context.alertLimit = AlertLimitBytes(state.alertThreshold);
  context.options = state.options;
  SuppressDuplicates(state.driveTable);

  CountedSums sums;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    DriveRecord& record = state.driveTable.At(drive);
    record.driveLetter = Text(1, static_cast<char>(64 + drive));
    // A CD-ROM drive is shown even without a disc, so the user sees the letter.
    if (record.driveType != CdRomDrive && record.sizeBytes <= 0) continue;
    ++state.totals.rowCount;
    DrawDriveRow(console, state.rowState, record, context);
    if (IsCountedRow(state.rowState)) CountRow(state.totals, sums, record);
    ResetRowState(state.rowState);
  }

  ComputeTotalShares(state.totals, sums);
  WriteTableFoot(console, state.totals, state.options);
  if (state.options.showDateTime) ShowDateTimeLine(console, dos);
  ResetRowState(state.rowState);
}

}  // namespace tarvole
