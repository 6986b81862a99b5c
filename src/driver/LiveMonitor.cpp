#include "driver/LiveMonitor.h"

namespace tarvole {

// Placeholder until the live monitor lands.
void RunLiveMonitor(ProgramState&, Console& console, DosServices&) { console.FlushKeyboard(); }

}  // namespace tarvole
