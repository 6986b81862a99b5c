#pragma once
#include "state/ProgramState.h"
#include "platform/Console.h"
#include "platform/DosServices.h"

namespace tarvole {

// Draws the drive table from the cursor (column 1) and leaves the cursor at
// column 1 below it, or below the date line with /D.
void RenderDriveTable(ProgramState& state, Console& console, DosServices& dos);

}  // namespace tarvole
