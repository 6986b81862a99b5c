#pragma once
// One survey as the reports tell it: what the survey measured of each lettered
// drive, the table's facts of it (row, count, look, band), and what the host
// says stands behind the letter. The figures are the table's own, taken from
// the same survey and the same count.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveFacts.h"
#include "platform/Platform.h"
#include "state/ProgramState.h"
#include "state/TableFacts.h"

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
  DriveRecord measured;  // as the survey measured it, the host rule applied
  RowFacts table;        // what the table makes of it
  bool current = false;
  std::int32_t freePercent = 0;  // whole percent, as "/P" shows it

  char Letter() const { return DriveLetter(drive); }
  bool HasFigures() const { return state == ReportedState::Measured; }
  bool Host() const { return table.look.hostRow; }
  // The drive whose row shows this volume, told only of a drive with figures.
  std::optional<int> DuplicateOf() const { return HasFigures() ? table.duplicateOf : std::nullopt; }
};

struct SurveyReport {
  std::string time;
  std::int32_t alertMegabytes = 0;
  long double alertLimitBytes = 0.0L;  // free space below it is in alert
  // The smallest whole free byte counts in no band, and not in alert: free
  // space is in alert exactly when below the first, in a band when below the
  // second.
  std::int64_t alertBelowBytes = 0;
  std::int64_t warningBelowBytes = 0;
  std::vector<ReportedDrive> drives;   // lettered drives, C: to Z:
  std::vector<UnletteredFilesystem> unlettered;  // filesystems left without a letter
  CountedSums sums;                    // the totals row, exactly
  TableTotals totals;
};

// One survey pass, the table's facts of it, and the facts of every lettered
// drive, the kinds of drives whose filesystem came or changed worked out
// first. Needs platform.facts. `rhythm`: whether another pass follows (the
// report stream), as the services are told of a pass.
SurveyReport TakeSurvey(ProgramState& state, Platform& platform, PassRhythm rhythm = PassRhythm::Once);

}  // namespace tarvole
