#include "platform/linux/CommandLine.h"

namespace tarvole {

// Stand-in until the command line lands: the arguments joined by one blank.
Text CommandLineFromArguments(int argc, char** argv) {
  Text line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  return line;
}

}  // namespace tarvole
