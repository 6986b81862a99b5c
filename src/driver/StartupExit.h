#pragma once
// The program from start to exit, on whatever platform it is given.
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// The whole run, from the defaults to the restored colours; returns the exit code.
int RunProgram(ProgramState& state, Platform& platform, const Text& commandLine);

}  // namespace tarvole
