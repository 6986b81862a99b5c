/*
 * Puts the table together from the top border down and, when drawing over an earlier table, skips
 * that work if nothing it depends on has changed. Both entry points share DrawTable, which leaves
 * out the date line so that the line can be refreshed on its own.
 */
#include "screen/DriveTable.h"

#include "screen/DateTimeLine.h"
#include "screen/DriveRow.h"
#include "screen/DriveTableFoot.h"
#include "screen/DriveTableHead.h"

namespace tarvole {
namespace {

// Head, rows and foot: all of the table but the date line.
void DrawTable(const ProgramState& state, const TableFacts& facts, Console& console, const Text& currentDrive) {
  WriteTableHead(console, state.options.numericPercent);
  RowContext context;
  context.currentDrive = currentDrive;
  context.options = state.options;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const RowFacts& row = facts.At(drive);
    if (row.drawn) DrawDriveRow(console, row, state.driveTable.At(drive), context);
  }
  WriteTableFoot(console, facts.totals, state.options);
}

}  // namespace

void RenderDriveTable(const ProgramState& state, const TableFacts& facts, Console& console, DosServices& dos) {
  DrawTable(state, facts, console, dos.QueryCurrentDrive());
  if (state.options.showDateTime) ShowDateTimeLine(console, dos);
}

void RenderDriveTableOver(const ProgramState& state, const TableFacts& facts, Console& console, DosServices& dos,
                          TableDrawnFrom& drawn) {
  // Asked once, so that the drive compared, the drive kept and the drive bracketed are the same.
  const Text currentDrive = dos.QueryCurrentDrive();
  if (drawn.Matches(state, facts, currentDrive, console)) {
    drawn.LeaveConsoleAsDrawn(console);
  } else {
    // KeepStart has to come before the first cell and KeepEnd after the last, before the date line
    // is written.
    drawn.KeepStart(state, facts, currentDrive, console);
    DrawTable(state, facts, console, currentDrive);
    drawn.KeepEnd(console);
  }
  // The clock moves on whatever the drives do.
  if (state.options.showDateTime) ShowDateTimeLine(console, dos);
}

}  // namespace tarvole
