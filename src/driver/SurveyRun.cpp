#include "driver/SurveyRun.h"

#include "driver/LiveMonitor.h"
#include "screen/DriveTable.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole {

void RunSurvey(ProgramState& state, Platform& platform) {
  Console& console = platform.console;
  // Classifying can take a while on slow drives; the table is drawn over this line.
  console.WriteText("Calculs en cours, veuillez patienter SVP...");
  console.WriteLineEnd();
  console.MoveCursorTo(1, console.CursorRow() - 1);
  // The message must be on the screen while the drives answer, not after.
  console.Present();

  if (!state.options.liveMonitor) {
    // The kinds are worked out inside the pass: they and the table see the
    // one map of the drives the pass began with, and the host looks at the
    // mount table once for the lot, not once per question of the classifier.
    platform.dos.BeginSurveyPass(PassRhythm::Once);
    ClassifyDrives(state, platform.machine, platform.dos);
    const TableFacts facts = SurveyTable(state, platform.dos);
    RenderDriveTable(state, facts, console, platform.dos);
    platform.dos.EndSurveyPass();
  } else {
    // A drive's kind is fixed while its filesystem stays: only space and
    // labels change between passes.
    ClassifyDrives(state, platform.machine, platform.dos);
    RunLiveMonitor(state, console, platform.dos, &platform.machine);
  }
  console.ShowCursor();
}

}  // namespace tarvole
