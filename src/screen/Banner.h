#pragma once
// The banner line with the alert level, and the greeting of one day a year.
#include "state/ProgramState.h"
#include "platform/Console.h"
#include "platform/DosServices.h"

namespace tarvole {

// The one-line banner with the alert level, on the blue band; a line end after.
void ShowBanner(const ProgramState& state, Console& console);
// The blinking greeting, on 23 September only.
void ShowGreeting(Console& console, DosServices& dos);

}  // namespace tarvole
