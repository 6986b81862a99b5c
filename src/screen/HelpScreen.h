#pragma once
#include "driver/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

// The framed help page over the saved screen, the light chase until a key, the
// screen given back; the run ends after it.
void ShowHelp(ProgramState& state, Console& console);
// Caps, Num, Scroll lit in turn until a key waits; leaves Num Lock on.
void BlinkKeyboardLeds(Console& console);

}  // namespace tarvole
