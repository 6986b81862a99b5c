#pragma once
// The one rule that finds a volume answering under several letters.
#include <optional>

#include "state/ProgramState.h"

namespace tarvole {

// A volume that answers under several letters (SameVolume: the same filesystem
// where the host names them, else the same size and label): the lowest letter
// stands for it, and every other is its duplicate, gets no row and is not
// counted. Nothing for a drive with no size to show.
std::optional<int> DuplicateOf(const DriveTable& table, int drive);

}  // namespace tarvole
