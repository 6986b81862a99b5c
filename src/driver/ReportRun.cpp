#include "driver/ReportRun.h"

#include "driver/LiveMonitor.h"
#include "driver/SurveyReport.h"
#include "survey/ClassifyDrive.h"

namespace tarvole {

void RunReport(ProgramState& state, Platform& platform, const Report& report) {
  if (platform.facts == nullptr || platform.reports == nullptr) return;
  ReportStream& out = *platform.reports;
  const bool everyPass = report.streams && state.options.liveMonitor;
  // A stream of reports is stopped from outside, and that is its normal end.
  if (everyPass) out.StopOnSignals();
  ClassifyDrives(state, platform.machine, platform.dos);
  do {
    const SurveyReport survey = TakeSurvey(state, platform, everyPass ? PassRhythm::Repeating : PassRhythm::Once);
    // Asked to stop during the pass: the reader wants no more.
    if (everyPass && out.StopAsked()) return;
    if (!report.write(out, survey)) return;
  } while (everyPass && out.Wait(kMonitorPauseMs));
}

}  // namespace tarvole
