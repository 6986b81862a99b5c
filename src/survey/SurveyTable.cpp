#include "survey/SurveyTable.h"

#include "survey/CountTableFacts.h"
#include "survey/SurveyDrives.h"

namespace tarvole {

TableFacts SurveyTable(ProgramState& state, DosServices& dos) {
  SurveyDrives(state, dos);
  TableFacts facts = CountTableFacts(state);
  KeepShownFree(state, facts);
  return facts;
}

void KeepShownFree(ProgramState& state, const TableFacts& facts) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const RowFacts& row = facts.At(drive);
    DriveRecord& record = state.driveTable.At(drive);
    if (row.drawn && !row.look.cdromRow) record.lastFreeBytes = record.freeBytes;
  }
  // Only a totals row shows a total: a table of one row leaves it as it was.
  if (facts.totals.rowCount > 1) state.prevTotalFree = facts.totals.totalFree;
}

}  // namespace tarvole
