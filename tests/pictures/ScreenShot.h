#pragma once
// One moment of a scene, as a terminal would show it: the program's screen model
// (which knows the cells the program wrote) and the shell's own text on the
// terminal (the prompt), which is not part of the model.
#include <map>
#include <string>

#include "platform/TextScreen.h"

namespace tarvole::testing {

struct ScreenShot {
  TextScreen screen;
  // Row -> the shell's text on that row, UTF-8; it shows where the program never wrote.
  std::map<int, std::string> shellText;

  explicit ScreenShot(const TextScreen& s) : screen(s) {}
};

}  // namespace tarvole::testing
