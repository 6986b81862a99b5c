#pragma once
// The kind of each drive, C: to Z:, worked out once for the filesystem that
// stands behind it: for every drive when the run starts, and then, while the
// drives are measured pass after pass, for a drive whose filesystem has come
// or changed since. A drive whose filesystem stays keeps its kind.
#include "platform/DosMachine.h"
#include "platform/DosServices.h"
#include "state/ProgramState.h"

namespace tarvole {

// Classifies C: to Z: and notes which filesystem each kind is for.
void ClassifyDrives(ProgramState& state, DosMachine& machine, DosServices& dos);
// Classifies again the drives whose filesystem is not the one last noted; a
// host that cannot tell filesystems apart leaves every kind as it is.
void ClassifyChangedDrives(ProgramState& state, DosMachine& machine, DosServices& dos);

}  // namespace tarvole
