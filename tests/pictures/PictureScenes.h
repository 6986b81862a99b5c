#pragma once
// The README's pictures: runs of the whole program on the fake platform, with
// fixed drives, clock and keys, so every run draws the same screen.
#include <string>
#include <vector>

#include "pictures/ScreenShot.h"
#include "pictures/SvgPicture.h"
#include "platform/Console.h"

namespace tarvole::testing {

struct PictureScene {
  std::string name;         // docs/<name>.svg, and the scene's name on the command line
  std::string commandLine;  // what follows "tarvole" at the prompt
  Theme theme = Theme::ViewerPreference;
  std::string title;        // the picture's text alternative
  int passes = 0;           // live monitor: the key comes after that many passes
  bool atHelpPage = false;  // taken while the help page waits for its key
};

const std::vector<PictureScene>& PictureScenes();
const PictureScene* FindPictureScene(const std::string& name);

// The scene on the test console, taken at its moment.
ScreenShot TakeScene(const PictureScene& scene);
// The SVG file of the scene.
std::string DrawScene(const PictureScene& scene);

// The same run on any console (the real terminal, to compare it with the
// picture); a monitor scene's drives do not change between passes there.
void RunScene(const PictureScene& scene, Console& console);

}  // namespace tarvole::testing
