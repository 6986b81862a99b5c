/*
 * Goes through the drive table once and turns each measured record into a row's facts, the look
 * first because banding, drawing and counting all read it. Drawn rows raise the row count, counted
 * ones also feed the sums, and the totals are made from both after the loop. It has to run before
 * KeepShownFree, which overwrites the earlier free space that the trends compare with.
 */
#include "survey/CountTableFacts.h"

#include "state/AlertLevel.h"
#include "state/DriveFigures.h"
#include "survey/Duplicates.h"
#include "survey/RowLook.h"

namespace tarvole {
namespace {

Trend TrendOf(const DriveRecord& record) {
  if (record.lastFreeBytes < record.freeBytes) return Trend::Grew;
  if (record.lastFreeBytes > record.freeBytes) return Trend::Shrank;
  return Trend::Same;
}

void CountRow(CountedSums& sums, const DriveRecord& record) {
  sums.size += static_cast<long double>(record.sizeBytes);
  sums.used += static_cast<long double>(record.usedBytes);
  sums.free += static_cast<long double>(record.freeBytes);
}

// The totals row's figures; with nothing counted the bar is full and the
// percent 0.
TableTotals TotalsOf(const CountedSums& sums, std::int16_t rowCount, double prevTotalFree) {
  TableTotals totals;
  totals.totalSize = static_cast<double>(sums.size);
  totals.totalUsed = static_cast<double>(sums.used);
  totals.totalFree = static_cast<double>(sums.free);
  totals.prevTotalFree = prevTotalFree;
  // Kept unrounded, so the bar cells come from the true share and not from the whole percent.
  const long double p = FreePercentOf(sums.free, sums.size);
  totals.totalFreePercent = NearestWhole(p);
  totals.totalUsedCells = UsedCellsOf(p);
  totals.rowCount = rowCount;
  return totals;
}

}  // namespace

TableFacts CountTableFacts(const ProgramState& state) {
  TableFacts facts;
  const long double alertLimit = AlertLimitBytes(state.alertThreshold);
  std::int16_t rowCount = 0;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const DriveRecord& record = state.driveTable.At(drive);
    RowFacts& row = facts.At(drive);
    row.driveLetter = Text(1, DriveLetter(drive));
    row.look = ClassifyRow(record);
    row.banded = IsBanded(row.look, record);
    row.band = BandOf(row.look, record, alertLimit);
    row.duplicateOf = DuplicateOf(state.driveTable, drive);
    // A disc drive is shown even without a disc, so the user sees the letter.
    row.drawn = row.look.cdromRow || (record.sizeBytes > 0 && !row.duplicateOf);
    // A row left out keeps its look, band and duplicate letter, but adds to neither the row count
    // nor the sums.
    if (!row.drawn) continue;
    ++rowCount;
    if (!row.look.cdromRow) row.trend = TrendOf(record);
    // A drawn row may stay uncounted: two counted drives and a RAM drive give a row count of 3 and
    // sums over two.
    row.counted = !row.look.excludedRow && !row.look.cdromRow;
    if (row.counted) CountRow(facts.sums, record);
  }
  facts.totals = TotalsOf(facts.sums, rowCount, state.prevTotalFree);
  return facts;
}

}  // namespace tarvole
