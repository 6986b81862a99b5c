#pragma once
// One drive's row of the table, drawn from the row's facts and the drive's
// record.
#include "state/ProgramState.h"
#include "state/TableFacts.h"
#include "platform/Console.h"

namespace tarvole {

// What every row of one drawing shares.
struct RowContext {
  Text currentDrive;  // the letter that gets brackets
  RunOptions options;
};

// Whether drawing the row does more than put cells: it clicks in the alert
// band, and a bell byte in its label cell rings.
bool DrawingRowSounds(const RowFacts& row, const DriveRecord& record, const RunOptions& options);

// From the left border to the line end, with its click when it is in the alert
// band.
void DrawDriveRow(Console& console, const RowFacts& row, const DriveRecord& record, const RowContext& context);

}  // namespace tarvole
