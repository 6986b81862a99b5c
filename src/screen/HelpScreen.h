#pragma once
// The help page: the framed page over the saved screen, the keyboard lights.
#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

// The framed help page over the saved screen, the light chase until a key, the
// screen given back, the cursor shown and the start-up colours back; the caller
// then ends the run. Without anyone watching (output to a file or a pipe) the
// page is left as the screen, with no chase and no wait.
void ShowHelp(ProgramState& state, Console& console);
// Caps, Num, Scroll lit in turn until a key waits; leaves Num Lock on. A key
// cuts the light's pause short, so the chase ends as soon as it is typed.
void BlinkKeyboardLeds(Console& console);

}  // namespace tarvole
