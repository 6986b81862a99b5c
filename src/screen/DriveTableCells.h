#pragma once
// What the head, the drive rows and the totals row of the table draw alike: the
// colours, a piece in its colour, the trend arrow and the last column.
#include <cstdint>

#include "platform/Console.h"

namespace tarvole {

namespace tableColour {
inline constexpr std::uint8_t kFrame = 8;
inline constexpr std::uint8_t kInitial = 15;  // first letter of a title
inline constexpr std::uint8_t kTitle = 7;
inline constexpr std::uint8_t kTrend = 11;
inline constexpr std::uint8_t kUsedCell = 4;
inline constexpr std::uint8_t kFreeCell = 3;
}  // namespace tableColour

// Every piece of the table is written after its own colour call.
void WriteInColour(Console& console, std::uint8_t colour, const Text& text);

// Columns 67 and 68: an arrow when the live monitor sees the free space move, then
// the bar.
void WriteTrendCell(Console& console, bool liveMonitor, bool grew, bool shrank);

// Columns 69 to 78: the ten-cell bar, or the free percentage.
struct LastColumnColours {
  std::uint8_t usedCell = tableColour::kUsedCell;
  std::uint8_t freeCell = tableColour::kFreeCell;
};
void WriteLastColumn(Console& console, bool numericPercent, std::int32_t usedCells, std::int32_t freePercent,
                     LastColumnColours colours);

}  // namespace tarvole
