#pragma once
// The table's facts counted from one survey, without drawing it and without
// changing anything: the drives that get a row, the rows the totals count,
// each row's look, band and trend, the duplicates, the sums and the shares of
// the totals row.
#include "state/ProgramState.h"
#include "state/TableFacts.h"

namespace tarvole {

TableFacts CountTableFacts(const ProgramState& state);

}  // namespace tarvole
