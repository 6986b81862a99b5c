#include "screen/DriveTable.h"

#include "screen/DateTimeLine.h"
#include "screen/DriveRow.h"
#include "screen/DriveTableFoot.h"
#include "screen/DriveTableHead.h"

namespace tarvole {

void RenderDriveTable(const ProgramState& state, const TableFacts& facts, Console& console, DosServices& dos) {
  WriteTableHead(console, state.options.numericPercent);
  RowContext context;
  context.currentDrive = dos.QueryCurrentDrive();
  context.options = state.options;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const RowFacts& row = facts.At(drive);
    if (row.drawn) DrawDriveRow(console, row, state.driveTable.At(drive), context);
  }
  WriteTableFoot(console, facts.totals, state.options);
  if (state.options.showDateTime) ShowDateTimeLine(console, dos);
}

}  // namespace tarvole
