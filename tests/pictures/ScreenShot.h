#pragma once
// One moment of a scene, as a terminal would show it: the program's screen model,
// what the program painted by clearing the screen, and the shell's own text on
// the terminal (the prompt), which is not part of the model.
#include <map>
#include <string>
#include <vector>

#include "platform/TextScreen.h"

namespace tarvole::testing {

struct ScreenShot {
  TextScreen screen;
  // Per cell, row by row: the program cleared the screen over it, which paints
  // it in the current colours like any other write.
  std::vector<bool> cleared;
  // Row -> the shell's text on that row, UTF-8; it shows where the program never wrote.
  std::map<int, std::string> shellText;

  explicit ScreenShot(const TextScreen& s)
      : screen(s), cleared(static_cast<std::size_t>(s.Rows() * TextScreen::kColumns), false) {}
  bool Cleared(int column, int row) const {
    return cleared[static_cast<std::size_t>((row - 1) * TextScreen::kColumns + (column - 1))];
  }
};

}  // namespace tarvole::testing
