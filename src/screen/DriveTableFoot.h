#pragma once
// The foot of the drive table: the totals row and the bottom border.
#include "state/ProgramState.h"
#include "state/TableFacts.h"
#include "platform/Console.h"

namespace tarvole {

// The totals row and the long bottom border when more than one row was drawn,
// else the short bottom border.
void WriteTableFoot(Console& console, const TableTotals& totals, const RunOptions& options);

}  // namespace tarvole
