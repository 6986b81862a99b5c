#pragma once
// What one drawing of the table makes of a survey, without drawing it: the
// duplicates suppressed, the drives that get a row, the rows the totals count,
// their sums and the shares of the totals row. The table draws from this, so
// whatever else tells the table's figures tells the same ones.
#include <array>

#include "screen/DriveTableFoot.h"
#include "state/ProgramState.h"

namespace tarvole {

struct TableRow {
  bool drawn = false;    // the drive gets a row
  bool counted = false;  // the row is counted in the totals
  RowState row;          // its flags and colours
};

struct TableTally {
  std::array<TableRow, kDriveCount> rows{};
  CountedSums sums;

  const TableRow& At(int drive) const { return rows[static_cast<std::size_t>(drive - kFirstDrive)]; }
  TableRow& At(int drive) { return rows[static_cast<std::size_t>(drive - kFirstDrive)]; }
};

// Does to the record what the drawing does before and while it draws the rows:
// duplicates zeroed, letters set, the row count, the sums and the total shares.
// prevTotalFree is the foot's, and is left alone.
TableTally TallyDriveTable(ProgramState& state);

}  // namespace tarvole
