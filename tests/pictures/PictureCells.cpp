/*
 * Converts a whole screen shot into glyphs and terminal colours, then copies out the wanted rows.
 * Each row's shell text is decoded once and passed to the cell conversion, which uses it only
 * where the program never wrote. Converting everything first lets the search for the last visible
 * row work on finished cells.
 */
#include "pictures/PictureCells.h"

#include "platform/Cp437.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "pictures/WrittenCells.h"

namespace tarvole::testing {
namespace {

// The shell's text of a row, one code point per column.
std::u32string ShellRow(const ScreenShot& shot, int row) {
  std::u32string out;
  const auto it = shot.shellText.find(row);
  if (it == shot.shellText.end()) return out;
  DecodeUtf8(it->second, [&](char32_t c, bool valid) { out.push_back(valid ? c : U'?'); });
  return out;
}

PictureCell CellOf(const ScreenShot& shot, const std::u32string& shell, int column, int row) {
  PictureCell out;
  if (!ProgramWrote(shot, column, row)) {
    // Columns count from 1 and the text from 0: with a two-character text, column 2 reads index 1
    // and column 3 stays blank.
    if (static_cast<std::size_t>(column) <= shell.size()) out.glyph = shell[static_cast<std::size_t>(column - 1)];
    return out;
  }
  const Cell& cell = shot.screen.At(column, row);
  out.glyph = Cp437ToCodePoint(cell.character);
  // Attribute 0x9E splits into foreground 14, background 1 and blink; both colours are still in
  // DOS order here.
  out.foreground = DosToAnsiColour(cell.attribute & 0x0F);
  out.background = DosToAnsiColour((cell.attribute >> 4) & 0x07);
  out.blink = (cell.attribute & 0x80) != 0;
  return out;
}

bool ShowsAnything(const ScreenPicture& picture, int row) {
  for (int column = 1; column <= picture.columns; ++column) {
    const PictureCell& cell = picture.At(column, row);
    if (cell.glyph != U' ' || cell.background > 0) return true;
  }
  return false;
}

}  // namespace

ScreenPicture PictureOf(const ScreenShot& shot, int firstRow, int lastRow) {
  const int rows = shot.screen.Rows();
  ScreenPicture all;
  all.rows = rows;
  for (int row = 1; row <= rows; ++row) {
    const std::u32string shell = ShellRow(shot, row);
    for (int column = 1; column <= all.columns; ++column) all.cells.push_back(CellOf(shot, shell, column, row));
  }
  if (lastRow <= 0) {
    // The search stops at firstRow, so a blank screen still gives one row.
    lastRow = rows;
    while (lastRow > firstRow && !ShowsAnything(all, lastRow)) --lastRow;
  }
  ScreenPicture out;
  out.rows = lastRow - firstRow + 1;
  const auto begin = all.cells.begin() + (firstRow - 1) * all.columns;
  out.cells.assign(begin, begin + out.rows * all.columns);
  return out;
}

}  // namespace tarvole::testing
