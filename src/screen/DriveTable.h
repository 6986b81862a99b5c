#pragma once
// The whole drive table, drawn from one survey's facts.
#include "state/ProgramState.h"
#include "state/TableFacts.h"
#include "platform/Console.h"
#include "platform/DosServices.h"

namespace tarvole {

// Draws the drive table from the cursor (column 1) and leaves the cursor at
// column 1 below it, or below the date line with /D. Changes nothing of the
// state: what it shows was counted before (survey/SurveyTable.h).
void RenderDriveTable(const ProgramState& state, const TableFacts& facts, Console& console, DosServices& dos);

}  // namespace tarvole
