/*
 * Writes the small pieces that several parts of the table have in common. Each sets its own colour
 * first, so none relies on the colour the piece before it left behind.
 */
#include "screen/DriveTableCells.h"

#include <algorithm>

#include "screen/NumberFormat.h"

namespace tarvole {
namespace {

constexpr int kBarCells = 10;
constexpr unsigned char kCell = 0xFE;

}  // namespace

void WriteInColour(Console& console, std::uint8_t colour, const Text& text) {
  console.SetTextColour(colour);
  console.WriteText(text);
}

void WriteTrendCell(Console& console, bool liveMonitor, bool grew, bool shrank) {
  if (liveMonitor && (grew || shrank)) {
    WriteInColour(console, tableColour::kTrend, grew ? "\x1E" : "\x1F");
    WriteInColour(console, tableColour::kFrame, "\xB3");
  } else {
    // The blank keeps the cell two characters wide and wipes an arrow left by a drawing
    // underneath.
    WriteInColour(console, tableColour::kFrame, " \xB3");
  }
}

void WriteLastColumn(Console& console, bool numericPercent, std::int32_t usedCells, std::int32_t freePercent,
                     LastColumnColours colours) {
  if (numericPercent) {
    // The percentage takes the colour of the free cells.
    console.SetTextColour(colours.freeCell);
    // 3 + 3 + 4 characters make up the bar's ten, as long as the percentage has at most 3 digits.
    console.WriteText("   ");
    WriteInteger(console, freePercent, 3);
    console.WriteText(" %  ");
    return;
  }
  // Held to the bar's ten cells whatever the record says.
  const int used = std::clamp(usedCells, 0, kBarCells);
  WriteInColour(console, colours.usedCell, Repeat(kCell, used));
  WriteInColour(console, colours.freeCell, Repeat(kCell, kBarCells - used));
}

}  // namespace tarvole
