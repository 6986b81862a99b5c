#pragma once
// The survey run of the table: the wait message, the drives classified, then
// one table or the live monitor.
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// The wait message, the classification of C: to Z:, then one table or the live
// monitor; returns with the cursor shown.
void RunSurvey(ProgramState& state, Platform& platform);

}  // namespace tarvole
