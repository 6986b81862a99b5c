#include "screen/DriveTable.h"

#include "screen/DateTimeLine.h"
#include "screen/DriveRow.h"
#include "screen/DriveTableFoot.h"
#include "screen/DriveTableHead.h"
#include "screen/DriveTableTally.h"

namespace tarvole {

void RenderDriveTable(ProgramState& state, Console& console, DosServices& dos) {
  WriteTableHead(console, state.options.numericPercent);
  RowContext context;
  context.currentDrive = dos.QueryCurrentDrive();
  context.alertLimit = AlertLimitBytes(state.alertThreshold);
  context.options = state.options;
  // Rows, counts and totals are settled first; the rows are then drawn from
  // them, and nothing a row draws changes what is counted.
  const TableTally tally = TallyDriveTable(state);
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    if (!tally.At(drive).drawn) continue;
    DrawDriveRow(console, state.rowState, state.driveTable.At(drive), context);
    ResetRowState(state.rowState);
  }

  WriteTableFoot(console, state.totals, state.options);
  if (state.options.showDateTime) ShowDateTimeLine(console, dos);
  ResetRowState(state.rowState);
}

}  // namespace tarvole
