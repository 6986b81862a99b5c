#include "screen/DriveTable.h"

namespace tarvole {

// Placeholder until the table lands.
void RenderDriveTable(ProgramState&, Console&, DosServices&) {}

}  // namespace tarvole
