#pragma once
// The whole drive table, drawn from one survey's facts.
#include "state/ProgramState.h"
#include "state/TableFacts.h"
#include "platform/Console.h"
#include "platform/DosServices.h"
#include "screen/TableDrawnFrom.h"

namespace tarvole {

// Draws the drive table from the cursor (column 1) and leaves the cursor at
// column 1 below it, or below the date line with /D. Changes nothing of the
// state: what it shows was counted before (survey/SurveyTable.h).
void RenderDriveTable(const ProgramState& state, const TableFacts& facts, Console& console, DosServices& dos);

// The same, over the table `drawn` was kept from, which nothing has written
// over since: when nothing the table is drawn from changed, its cells already
// show it and only the cursor and the colours are put where the drawing would
// leave them; the date line is drawn each time. `drawn` then holds what this
// table came from.
void RenderDriveTableOver(const ProgramState& state, const TableFacts& facts, Console& console, DosServices& dos,
                          TableDrawnFrom& drawn);

}  // namespace tarvole
