#include "driver/ReportRun.h"

#include "driver/DriveMapReport.h"
#include "driver/DriveReport.h"
#include "driver/JsonReport.h"
#include "driver/LiveMonitor.h"

namespace tarvole {

void RunReport(ProgramState& state, Platform& platform, ReportKind kind) {
  if (platform.facts == nullptr || platform.reports == nullptr || kind == ReportKind::None) return;
  ReportStream& out = *platform.reports;
  const bool everyPass = kind == ReportKind::Json && state.options.liveMonitor;
  // A stream of documents is stopped from outside, and that is its normal end.
  if (everyPass) out.StopOnSignals();
  ClassifyDrives(state, platform.machine);
  if (kind == ReportKind::DriveMap) {
    WriteDriveMap(out, TakeSurvey(state, platform));
    return;
  }
  do {
    const SurveyReport report = TakeSurvey(state, platform, everyPass ? PassRhythm::Repeating : PassRhythm::Once);
    // Asked to stop during the pass: the reader wants no more.
    if (everyPass && out.StopAsked()) return;
    out.Write(SurveyDocument(report));
    if (!out.EndLine()) return;
  } while (everyPass && out.Wait(kMonitorPauseMs));
}

}  // namespace tarvole
