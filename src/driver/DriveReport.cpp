#include "driver/DriveReport.h"

#include "state/AlertLevel.h"
#include "state/DriveFigures.h"
#include "state/Real48.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyDrives.h"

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

// The lowest drive whose row stands for the same volume, as the duplicate
// suppression decides it: same capacity, same label.
std::optional<int> DuplicateOf(const std::vector<DriveRecord>& measured, int drive) {
  const DriveRecord& mine = measured[static_cast<std::size_t>(drive - kFirstDrive)];
  if (mine.sizeBytes <= 0) return std::nullopt;
  for (int other = kFirstDrive; other < drive; ++other) {
    const DriveRecord& theirs = measured[static_cast<std::size_t>(other - kFirstDrive)];
    if (theirs.sizeBytes == mine.sizeBytes && theirs.label == mine.label) return other;
  }
  return std::nullopt;
}

}  // namespace

void ClassifyDrives(ProgramState& state, DosMachine& machine) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    state.driveTable.At(drive).driveType = ClassifyDrive(machine, static_cast<std::uint8_t>(drive));
  }
}

SurveyReport TakeSurvey(ProgramState& state, Platform& platform, PassRhythm rhythm) {
  SurveyReport report;
  DriveFactsSource& facts = *platform.facts;
  report.time = facts.LocalTimestamp();
  const long double threshold = Real48ToExtended(state.alertThreshold.value);
  report.alertMegabytes = NearestWhole(threshold * 100.0L);
  report.alertLimitBytes = AlertLimitBytes(state.alertThreshold);

  // One pass as the table has it: every drive asked at once, each once,
  // rather than a question of its own for each figure.
  platform.dos.BeginSurveyPass(rhythm);
  SurveyDrives(state, platform.dos);
  std::vector<DriveRecord> measured(state.driveTable.records.begin(), state.driveTable.records.end());
  const TableTally tally = TallyDriveTable(state);
  report.sums = tally.sums;
  report.totals = state.totals;
  const Text current = platform.dos.QueryCurrentDrive();

  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    ReportedDrive d;
    d.drive = drive;
    d.facts = facts.DescribeDrive(static_cast<std::uint8_t>(drive));
    if (d.facts.state == DriveState::NoLetter) continue;
    d.measured = measured[static_cast<std::size_t>(drive - kFirstDrive)];
    d.measured.driveLetter = state.driveTable.At(drive).driveLetter;
    d.table = tally.At(drive);
    // A drive without a row still has the colours its row would have.
    if (!d.table.drawn) {
      ResetRowState(d.table.row);
      ClassifyRow(d.table.row, d.measured);
    }
    d.host = IsHostLabel(d.measured.label);
    d.current = current == d.measured.driveLetter;
    d.state = StateOf(d.facts, d.measured, d.host, state.options);
    if (d.HasFigures()) {
      d.freePercent = NearestWhole(FreePercentOf(static_cast<long double>(d.measured.freeBytes),
                                                 static_cast<long double>(d.measured.sizeBytes)));
      d.band = BandOf(d.table.row, d.measured, report.alertLimitBytes);
      d.duplicateOf = DuplicateOf(measured, drive);
    }
    report.drives.push_back(std::move(d));
  }
  platform.dos.EndSurveyPass();
  return report;
}

}  // namespace tarvole
