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
  RunRequest request;
  if (!ParseOptions(state, console, commandLine, &request)) {
    if (request.refusal.empty()) return 0;
    // Nothing was drawn: the reason goes to standard error, and the status
    // tells a script the line was wrong.
    if (platform.notes != nullptr) {
      for (const Text& line : request.refusal) platform.notes->Tell(line);
    }
    console.GiveBackAtExit();
    return kRefusedStatus;
  }
  int status = 0;
  if (request.report != nullptr) {
    // The reports go to standard output as they are: nothing is drawn.
    status = RunReport(state, platform, request);
  } else {
    console.WriteLineEnd();
    if (state.options.clearScreen) console.ClearScreen();
    ShowBanner(state, console);
    ShowGreeting(console, platform.dos);
    RunSurvey(state, platform);
  }
  console.GiveBackAtExit();
  return status;
}

}  // namespace tarvole
