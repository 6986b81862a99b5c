#include "screen/HelpScreen.h"

namespace tarvole {

// Placeholders until the help page lands.
void ShowHelp(ProgramState&, Console&) {}
void BlinkKeyboardLeds(Console&) {}

}  // namespace tarvole
