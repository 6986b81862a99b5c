#pragma once
// One survey as the reports tell it: what the survey measured of each lettered
// drive, what the table makes of it (row, count, band), and what the host says
// stands behind the letter. The figures are the table's own, taken from the
// same survey and the same tally.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveFacts.h"
#include "platform/Platform.h"
#include "screen/DriveRow.h"
#include "screen/DriveTableTally.h"
#include "state/ProgramState.h"

namespace tarvole {

enum class ReportedState {
  Measured,    // answered, figures below
  Hidden,      // a host drive whose figures the table does not show (/ALL, /VH)
  Unreadable,  // the filesystem answered, but not with its space
  Stuck,       // did not answer within the deadline: no figures
  Absent,      // the letter's directory holds no filesystem now
};

struct ReportedDrive {
  int drive = 0;  // 3 = C: ... 26 = Z:
  DriveFacts facts;
  ReportedState state = ReportedState::Absent;
  // As the survey measured it (the host rule applied), before the table set
  // duplicates aside.
  DriveRecord measured;
  TableRow table;
  Band band = Band::None;
  bool current = false;
  bool host = false;
  std::int32_t freePercent = 0;         // whole percent, as "/P" shows it
  std::optional<int> duplicateOf;       // the drive whose row shows this volume

  char Letter() const { return DriveLetter(drive); }
  bool HasFigures() const { return state == ReportedState::Measured; }
};

struct SurveyReport {
  std::string time;
  std::int32_t alertMegabytes = 0;
  long double alertLimitBytes = 0.0L;  // free space below it is in alert
  std::vector<ReportedDrive> drives;   // lettered drives, C: to Z:
  CountedSums sums;                    // the totals row, exactly
  TableTotals totals;
};

// The kind of each drive, C: to Z:, fixed for the run as the survey run fixes it.
void ClassifyDrives(ProgramState& state, DosMachine& machine);
// One survey pass, the table's tally of it, and the facts of every lettered
// drive. Needs platform.facts. `rhythm`: whether another pass follows (the
// report stream), as the services are told of a pass.
SurveyReport TakeSurvey(ProgramState& state, Platform& platform, PassRhythm rhythm = PassRhythm::Once);

}  // namespace tarvole
