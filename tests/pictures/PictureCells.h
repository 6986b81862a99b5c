#pragma once
// The cells a terminal shows for a screen shot: a glyph and terminal colours
// (ANSI numbers, as the terminal console sends them), or the terminal's own
// default colours where the program never wrote.
#include <string>
#include <vector>

#include "pictures/ScreenShot.h"

namespace tarvole::testing {

struct PictureCell {
  char32_t glyph = U' ';
  int foreground = -1;  // ANSI 0..15; -1: the terminal's default
  int background = -1;
  bool blink = false;
  bool operator==(const PictureCell&) const = default;
};

struct ScreenPicture {
  int columns = TextScreen::kColumns;
  int rows = 0;
  std::vector<PictureCell> cells;

  const PictureCell& At(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
  }
};

// Rows [firstRow, lastRow] of the shot; lastRow 0: down to the last row that
// shows anything but blanks on black or on the terminal's own background.
ScreenPicture PictureOf(const ScreenShot& shot, int firstRow = 1, int lastRow = 0);

}  // namespace tarvole::testing
