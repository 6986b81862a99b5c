#pragma once
#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

// Sums of the counted rows in the extended format: exact for any byte counts up
// to 2^64, where the 64-bit totals stop being exact at 2^53.
struct CountedSums {
  long double size = 0.0L;
  long double used = 0.0L;
  long double free = 0.0L;
};

// Host, RAM and CD-ROM drives are drawn but not counted.
bool IsCountedRow(const RowState& row);
void CountRow(TableTotals& totals, CountedSums& sums, const DriveRecord& record);
// The total free percent and the used cells of the totals bar; with nothing
// counted the bar is full and the percent 0.
void ComputeTotalShares(TableTotals& totals, const CountedSums& sums);
// The totals row and the long bottom border when more than one row was drawn,
// else the short bottom border.
void WriteTableFoot(Console& console, TableTotals& totals, const RunOptions& options);

}  // namespace tarvole
