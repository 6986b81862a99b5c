#pragma once
// The program from start to exit, on whatever platform it is given.
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// A command line that asks for what the program does not know.
inline constexpr int kRefusedStatus = 2;

// The whole run, from the defaults to the restored colours; returns the exit
// code: 0, a report's own (--check), 1 when a report could not be written, or
// kRefusedStatus.
int RunProgram(ProgramState& state, Platform& platform, const Text& commandLine);

}  // namespace tarvole
