/*
 * Writes the three lines above the first drive row. The titles are padded by hand so that their
 * bars fall in columns 7, 20, 36, 52 and 68, where TableBorder puts its junctions; a longer or
 * shorter text would shift everything to its right. Only the last title depends on the mode.
 */
#include "screen/DriveTableHead.h"

#include "screen/DriveTableBorder.h"
#include "screen/DriveTableCells.h"

namespace tarvole {
namespace {

using tableColour::kFrame;
using tableColour::kInitial;
using tableColour::kTitle;

struct TitlePiece {
  std::uint8_t colour;
  const char* text;
};

void Write(Console& console, std::uint8_t colour, const Text& text) { WriteInColour(console, colour, text); }

}  // namespace

void WriteTableHead(Console& console, bool numericPercent) {
  Write(console, kFrame, TableBorder(0xC9, 0xCD, {0xD1, 0xD1, 0xD1, 0xD1, 0xD1}, 0xBB));
  console.WriteLineEnd();

  static constexpr TitlePiece kTitles[] = {
      {kFrame, "\xBA "},        {kInitial, "D"},    {kTitle, "sk"},
      {kFrame, " \xB3"},        {kInitial, "   L"}, {kTitle, "abel    "},
      {kFrame, "\xB3"},         {kInitial, "   C"}, {kTitle, "apacit\x82 "},
      {kFrame, "   \xB3"},      {kInitial, "    U"}, {kTitle, "tilis\x82   "},
      {kFrame, " \xB3"},        {kInitial, "  D"},  {kTitle, "isponible  "},
      {kFrame, " \xB3"},
  };
  for (const auto& piece : kTitles) Write(console, piece.colour, piece.text);
  // Both titles take ten characters, 2 + 8 or 1 + 9, so the closing border stays in column 79.
  if (numericPercent) {
    Write(console, kInitial, " %");
    Write(console, kTitle, " Restant");
  } else {
    Write(console, kInitial, "O");
    Write(console, kTitle, "ccupation");
  }
  Write(console, kFrame, "\xBA");
  console.WriteLineEnd();

  Write(console, kFrame, TableBorder(0xC7, 0xC4, {0xC5, 0xC5, 0xC5, 0xC5, 0xC5}, 0xB6));
  console.WriteLineEnd();
}

}  // namespace tarvole
