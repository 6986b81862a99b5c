/*
 * Lets a scene act while the program runs: pauses and key tests go to the base console and also
 * call the scene's hooks, and scrolling shifts the shell's text.
 */
#include "pictures/PictureConsole.h"

namespace tarvole::testing {

namespace {
constexpr int kPassPauseMs = 200;
}

PictureConsole::PictureConsole(int rows)
    : TestConsole(rows) {
  Screen().onScroll = [this] { Scrolled(); };
}

ScreenShot PictureConsole::Shot() const {
  ScreenShot shot(Screen());
  shot.shellText = shellText;
  return shot;
}

void PictureConsole::PauseMs(int milliseconds) {
  TestConsole::PauseMs(milliseconds);
  // The first pass is number 1; without a hook nothing is counted.
  if (milliseconds == kPassPauseMs && afterPass) afterPass(++passes_);
}

bool PictureConsole::IsKeyWaiting() {
  if (beforeKeyTest) beforeKeyTest();
  return TestConsole::IsKeyWaiting();
}

// The shell's text moves up with the screen.
void PictureConsole::Scrolled() {
  std::map<int, std::string> moved;
  for (const auto& [row, text] : shellText) {
    // Row 1 leaves the screen, so its text is dropped.
    if (row > 1) moved[row - 1] = text;
  }
  shellText = std::move(moved);
}

}  // namespace tarvole::testing
