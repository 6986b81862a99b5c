#pragma once
// The rules that turn a drive's bytes into what the table shows and counts,
// shared by the survey that measures and the table that totals.
#include <cstdint>

#include "platform/Text.h"
#include "state/ProgramState.h"

namespace tarvole {

// The nearest whole number, a tie going to the even neighbour. Saturates at the
// ends of the 32-bit range; NaN gives 0.
std::int32_t NearestWhole(long double x);

// Free space as a percentage, free / size * 100 with each step rounded to the
// extended format, held to 0 ... 100. No size to share (0 or below) gives 0, so an
// empty or broken volume shows as full rather than dividing by zero.
long double FreePercentOf(long double freeBytes, long double sizeBytes);
// Used cells of the ten-cell bar for a free percentage: 10 - NearestWhole(p / 10).
std::int32_t UsedCellsOf(long double freePercent);
// The first four bytes of a label that mark a host drive: "HOTE" or "Hôte".
bool IsHostLabel(const Text& label);
// Whether two drives show one volume: where the host names their filesystems,
// only the same filesystem is, whatever the labels and capacities; where it
// names neither, the same capacity and label, the one identity a DOS volume had.
bool SameVolume(const DriveRecord& a, const DriveRecord& b);

}  // namespace tarvole
