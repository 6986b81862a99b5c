#pragma once
// One pass of the survey as the table and the reports take it: the drives
// measured, the table's facts counted, and the free space shown kept for the
// next pass's trend.
#include "platform/DosServices.h"
#include "state/ProgramState.h"
#include "state/TableFacts.h"

namespace tarvole {

TableFacts SurveyTable(ProgramState& state, DosServices& dos);

// What the next table compares with: the free space of every drawn row but a
// disc drive's, and the totals' when the table has a totals row. A drive
// without a row keeps what it had.
void KeepShownFree(ProgramState& state, const TableFacts& facts);

}  // namespace tarvole
