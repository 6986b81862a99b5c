#include "pictures/PictureConsole.h"

#include <algorithm>

namespace tarvole::testing {

namespace {
constexpr int kPassPauseMs = 200;
}

PictureConsole::PictureConsole(int rows)
    : TestConsole(rows), cleared_(static_cast<std::size_t>(rows * TextScreen::kColumns), false) {
  Screen().onScroll = [this](const std::vector<Cell>&) { Scrolled(); };
}

ScreenShot PictureConsole::Shot() const {
  ScreenShot shot(Screen());
  shot.cleared = cleared_;
  shot.shellText = shellText;
  return shot;
}

void PictureConsole::PauseMs(int milliseconds) {
  TestConsole::PauseMs(milliseconds);
  if (milliseconds == kPassPauseMs && afterPass) afterPass(++passes_);
}

bool PictureConsole::IsKeyWaiting() {
  if (beforeKeyTest) beforeKeyTest();
  return TestConsole::IsKeyWaiting();
}

void PictureConsole::ScreenCleared() { std::fill(cleared_.begin(), cleared_.end(), true); }

// The rows move up with the screen; the new bottom row holds nothing cleared,
// and the shell's text moves with them.
void PictureConsole::Scrolled() {
  const auto width = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
  std::move(cleared_.begin() + width, cleared_.end(), cleared_.begin());
  std::fill(cleared_.end() - width, cleared_.end(), false);
  std::map<int, std::string> moved;
  for (const auto& [row, text] : shellText) {
    if (row > 1) moved[row - 1] = text;
  }
  shellText = std::move(moved);
}

}  // namespace tarvole::testing
