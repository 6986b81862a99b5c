#pragma once
#include <cstdint>

#include "state/DriveFigures.h"
#include "state/ProgramState.h"
#include "platform/DosServices.h"

namespace tarvole {

// Measures C: to Z: into the drive table: space, bar cells, percentage, label,
// and the host rule.
void SurveyDrives(ProgramState& state, DosServices& dos);
// The 11-character label of a drive as the table shows it; dots when none.
Text ReadVolumeLabel(DosServices& dos, std::uint8_t drive);

}  // namespace tarvole
