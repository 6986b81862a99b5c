#include "driver/StartupExit.h"

#include "driver/Options.h"
#include "driver/ReportRun.h"
#include "driver/SurveyRun.h"
#include "screen/Banner.h"

namespace tarvole {

int RunProgram(ProgramState& state, Platform& platform, const Text& commandLine) {
  Console& console = platform.console;
  SetDefaultOptions(state);
  console.HideCursor();
  // Help and --version end the run from inside the parsing; they have shown the
  // cursor and put the colours back themselves.
  const Report* report = nullptr;
  if (!ParseOptions(state, console, commandLine, &report)) return 0;
  if (report != nullptr) {
    // The reports go to standard output as they are: nothing is drawn.
    RunReport(state, platform, *report);
  } else {
    console.WriteLineEnd();
    if (state.options.clearScreen) console.ClearScreen();
    ShowBanner(state, console);
    ShowGreeting(console, platform.dos);
    RunSurvey(state, platform);
  }
  console.GiveBackAtExit();
  return 0;
}

}  // namespace tarvole
