#pragma once
#include "driver/ProgramState.h"
#include "platform/Console.h"
#include "platform/DosServices.h"

namespace tarvole {

// Redraws the table in place under a pulsing title until a key is pressed; the
// key and any typed after it are dropped.
void RunLiveMonitor(ProgramState& state, Console& console, DosServices& dos);

}  // namespace tarvole
