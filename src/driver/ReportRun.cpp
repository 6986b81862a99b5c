#include "driver/ReportRun.h"

#include "driver/SurveyReport.h"
#include "platform/Cp437.h"
#include "survey/ClassifyDrive.h"

namespace tarvole {

int RunReport(ProgramState& state, Platform& platform, const RunRequest& request) {
  if (platform.facts == nullptr || platform.reports == nullptr || request.report == nullptr) return 0;
  const Report& report = *request.report;
  ReportStream& out = *platform.reports;
  if (!request.reportFile.empty()) out.ReplaceFileEachReport(Cp437ToUtf8(request.reportFile));
  const bool everyPass = report.streams && state.options.liveMonitor;
  // A stream of reports is stopped from outside, and that is its normal end.
  if (everyPass) out.StopOnSignals();
  ClassifyDrives(state, platform.machine, platform.dos);
  int status = 0;
  do {
    const SurveyReport survey = TakeSurvey(state, platform, everyPass ? PassRhythm::Repeating : PassRhythm::Once);
    // Asked to stop during the pass: the reader wants no more.
    if (everyPass && out.StopAsked()) break;
    status = report.write(out, survey);
    if (!out.EndReport()) break;
  } while (everyPass && out.Wait(request.intervalMs));
  return out.Failed() ? 1 : status;
}

}  // namespace tarvole
