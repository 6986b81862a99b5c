#pragma once
// What one survey makes of the drive table, row by row and in total: which
// drives get a row and which the totals count, each row's look, band and
// trend, the duplicates set aside, and the sums. Counted once from the program
// state (survey/CountTableFacts.h); the screen draws from it and the reports
// tell it, so both always say the same.
#include <array>
#include <cstdint>
#include <optional>

#include "state/ProgramState.h"

namespace tarvole {

// The look of a row. Fresh for every row: no row sees the flags of another.
struct RowState {
  bool hostRow = false;      // the label begins with "HOTE" or "Hôte"
  bool excludedRow = false;  // a host drive or a kind the totals leave out
  bool cdromRow = false;     // a disc drive: dots for values, no trend
  std::uint8_t letterColour = 7;
  std::uint8_t labelColour = 7;  // also the values' and the placeholders'
  bool operator==(const RowState&) const = default;
};

enum class Band { Alert, Warning, None };

// The free space against the one the previous table showed for the drive.
enum class Trend { Same, Grew, Shrank };

struct RowFacts {
  Text driveLetter;      // "C" ... "Z"
  bool drawn = false;    // the drive gets a row
  bool counted = false;  // the row is counted in the totals
  bool banded = false;   // its free space can be in the alert or warning band
  RowState look;
  Band band = Band::None;    // never banded: host, RAM and CD-ROM rows
  Trend trend = Trend::Same;  // a disc drive has none
  // The lowest drive that shows the same volume (SameVolume): its row stands
  // for this one, which gets none (a disc drive keeps its row of dots).
  std::optional<int> duplicateOf;
  bool operator==(const RowFacts&) const = default;
};

// Sums of the counted rows in the extended format: exact for any byte counts up
// to 2^64, where the 64-bit totals stop being exact at 2^53.
struct CountedSums {
  long double size = 0.0L;
  long double used = 0.0L;
  long double free = 0.0L;
  bool operator==(const CountedSums&) const = default;
};

// The totals row of one table.
struct TableTotals {
  double totalSize = 0.0;
  double totalUsed = 0.0;
  double totalFree = 0.0;
  double prevTotalFree = 0.0;  // what the previous totals row showed
  std::int32_t totalFreePercent = 0;
  std::int32_t totalUsedCells = 0;
  std::int16_t rowCount = 0;  // rows drawn, uncounted rows included
  bool operator==(const TableTotals&) const = default;
};

struct TableFacts {
  std::array<RowFacts, kDriveCount> rows{};
  CountedSums sums;
  TableTotals totals;

  const RowFacts& At(int drive) const { return rows[static_cast<std::size_t>(drive - kFirstDrive)]; }
  RowFacts& At(int drive) { return rows[static_cast<std::size_t>(drive - kFirstDrive)]; }
  bool operator==(const TableFacts&) const = default;
};

}  // namespace tarvole
