#include "driver/SurveyReport.h"

#include "state/AlertLevel.h"
#include "state/DriveFigures.h"
#include "state/Real48.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole {
namespace {

ReportedState StateOf(const DriveFacts& facts, const DriveRecord& measured, bool host, const RunOptions& options) {
  switch (facts.state) {
    case DriveState::NoLetter:
    case DriveState::Absent:
      return ReportedState::Absent;
    case DriveState::Stuck:
      return ReportedState::Stuck;
    case DriveState::Present:
      break;
  }
  // The table shows a host drive's values only with both options; without
  // /ALL the survey has not even kept them.
  if (host && !(options.showAll && options.showHostInfo)) return ReportedState::Hidden;
  if (measured.sizeBytes < 0 || measured.freeBytes < 0) return ReportedState::Unreadable;
  return ReportedState::Measured;
}

}  // namespace

SurveyReport TakeSurvey(ProgramState& state, Platform& platform, PassRhythm rhythm) {
  SurveyReport report;
  DriveFactsSource& facts = *platform.facts;
  report.time = facts.LocalTimestamp();
  const long double threshold = Real48ToExtended(state.alertThreshold.value);
  report.alertMegabytes = NearestWhole(threshold * 100.0L);
  report.alertLimitBytes = AlertLimitBytes(state.alertThreshold);
  report.alertBelowBytes = FirstCountNotBelow(report.alertLimitBytes);
  report.warningBelowBytes = FirstCountNotBelow(report.alertLimitBytes + kWarningBandBytes);

  // One pass as the table has it: every drive asked at once, each once,
  // waited for as `rhythm` allows; the facts told below are those the pass
  // found.
  platform.dos.BeginSurveyPass(rhythm);
  ClassifyChangedDrives(state, platform.machine, platform.dos);
  const TableFacts table = SurveyTable(state, platform.dos);
  report.sums = table.sums;
  report.totals = table.totals;
  const Text current = platform.dos.QueryCurrentDrive();

  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    ReportedDrive d;
    d.drive = drive;
    d.facts = facts.DescribeDrive(static_cast<std::uint8_t>(drive));
    if (d.facts.state == DriveState::NoLetter) continue;
    d.measured = state.driveTable.At(drive);
    d.table = table.At(drive);
    d.current = current == d.table.driveLetter;
    d.state = StateOf(d.facts, d.measured, d.Host(), state.options);
    if (d.HasFigures()) {
      d.freePercent = NearestWhole(FreePercentOf(static_cast<long double>(d.measured.freeBytes),
                                                 static_cast<long double>(d.measured.sizeBytes)));
    }
    report.drives.push_back(std::move(d));
  }
  report.unlettered = facts.Unlettered();
  platform.dos.EndSurveyPass();
  return report;
}

}  // namespace tarvole
