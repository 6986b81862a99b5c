#pragma once
// The survey proper: each drive's space, bar cells, percentage and label
// measured into the drive table.
#include <cstdint>

#include "state/DriveFigures.h"
#include "state/ProgramState.h"
#include "platform/DosServices.h"

namespace tarvole {

// Measures C: to Z: into the drive table: space, bar cells, percentage, label,
// and the host rule. The free space kept for the trend is left alone.
void SurveyDrives(ProgramState& state, DosServices& dos);
// The 11-character label of a drive as the table shows it; dots when none.
Text ReadVolumeLabel(DosServices& dos, std::uint8_t drive);

}  // namespace tarvole
