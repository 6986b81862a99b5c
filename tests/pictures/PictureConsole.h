#pragma once
// The test console of the pictures: the shell's text above the program, moving
// up with the screen, and a scene's hooks after each pass of the monitor and at
// each key test.
#include <functional>

#include "fakes/TestConsole.h"
#include "pictures/ScreenShot.h"

namespace tarvole::testing {

class PictureConsole : public TestConsole {
 public:
  explicit PictureConsole(int rows);

  // The screen as it stands, with the shell's text.
  ScreenShot Shot() const;

  // The shell's own text on the terminal before the program starts.
  std::map<int, std::string> shellText;
  // After each 200 ms pause, the pause between two passes of the monitor.
  std::function<void(int pass)> afterPass;
  // Before each key test is answered.
  std::function<void()> beforeKeyTest;

  void PauseMs(int milliseconds) override;
  bool IsKeyWaiting() override;

 private:
  void Scrolled();

  int passes_ = 0;
};

}  // namespace tarvole::testing
