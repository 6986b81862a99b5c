#pragma once
#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

// What every row of one drawing shares.
struct RowContext {
  long double alertLimit = 0.0L;  // bytes; free space strictly below it is in alert
  Text currentDrive;              // the letter that gets brackets
  RunOptions options;
};

// The alert level in bytes, in the extended format: the stored Real48 exactly,
// times 10^8.
long double AlertLimitBytes(const AlertThreshold& threshold);

// The brackets around the current drive's letter.
inline constexpr std::uint8_t kCurrentDriveBracket = 9;

// Free space below the alert limit is in alert; less than this above it, in
// the warning band.
inline constexpr long double kWarningBandBytes = 5000000.0L;

enum class Band { Alert, Warning, None };
// The colour band of a row's free space. Host, RAM and CD-ROM rows are never
// banded.
Band BandOf(const RowState& row, const DriveRecord& record, long double alertLimit);

// Sets the row's flags and colours from its label and drive type; the state must
// have been reset since the previous row.
void ClassifyRow(RowState& row, const DriveRecord& record);

// One drive's row from the left border to the line end, with its click when it is
// in the alert band; keeps the free space shown for the next pass's trend arrow.
void DrawDriveRow(Console& console, RowState& row, DriveRecord& record, const RowContext& context);

}  // namespace tarvole
