// Draws the README's pictures from the program's own runs on the test platform.
//   tarvole_pictures DIR               writes DIR/<scene>.svg for every scene
//   tarvole_pictures --terminal SCENE  runs the scene on this terminal instead,
//                                      to hold the picture against the real thing
#include <cstdio>
#include <fstream>
#include <string>

#include "pictures/PictureScenes.h"
#include "platform/linux/terminal/TerminalConsole.h"

int main(int argc, char** argv) {
  using namespace tarvole::testing;
  if (argc == 3 && std::string(argv[1]) == "--terminal") {
    const PictureScene* scene = FindPictureScene(argv[2]);
    if (scene == nullptr) {
      std::fprintf(stderr, "tarvole_pictures: no scene %s\n", argv[2]);
      return 2;
    }
    auto console = tarvole::OpenTerminalConsole();
    RunScene(*scene, *console);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvole_pictures DIR | --terminal SCENE\n");
    return 2;
  }
  for (const auto& scene : PictureScenes()) {
    const std::string path = std::string(argv[1]) + "/" + scene.name + ".svg";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << DrawScene(scene);
    out.close();
    if (!out) {
      std::fprintf(stderr, "tarvole_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
