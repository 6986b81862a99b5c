#pragma once
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// The wait message, the classification of C: to Z:, then one table or the live
// monitor; returns with the cursor shown.
void RunSurvey(ProgramState& state, Platform& platform);

}  // namespace tarvole
