#include "driver/SurveyRun.h"

#include "driver/StartupExit.h"

namespace tarvole {

// Placeholder until the survey lands.
void RunSurvey(ProgramState&, Platform& platform) { ShowCursor(platform.console); }

}  // namespace tarvole
