#pragma once
#include "state/ProgramState.h"

namespace tarvole {

// A volume that answers under several letters (SameVolume): the lowest letter
// keeps its values, the others have size, used and free set to 0, so they get no
// row and the volume is counted once.
void SuppressDuplicates(DriveTable& table);

}  // namespace tarvole
