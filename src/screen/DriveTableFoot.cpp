#include "screen/DriveTableFoot.h"

#include <algorithm>

#include "screen/DriveTableBorder.h"
#include "screen/NumberFormat.h"
#include "survey/SurveyDrives.h"

namespace tarvole {
namespace {

constexpr std::uint8_t kFrame = 8;
constexpr std::uint8_t kInitial = 15;
constexpr std::uint8_t kTitle = 7;
constexpr std::uint8_t kFree = 10;
constexpr std::uint8_t kTrend = 11;
constexpr std::uint8_t kUsedCell = 4;
constexpr std::uint8_t kFreeCell = 3;
constexpr char kCell = '\xFE';

void Write(Console& console, std::uint8_t colour, const Text& text) {
  console.SetTextColour(colour);
  console.WriteText(text);
}

void WriteTotalsRow(Console& console, TableTotals& totals, const RunOptions& options) {
  Write(console, kFrame, "\xBA");
  Write(console, kInitial, "  T");
  Write(console, kTitle, "OTAL en Octets");
  Write(console, kFrame, " \xB3 ");
  Write(console, kTitle, FormatGrouped(totals.totalSize));
  Write(console, kFrame, " \xB3 ");
  Write(console, kTitle, FormatGrouped(totals.totalUsed));
  Write(console, kFrame, " \xB3 ");
  // The totals are never banded: low total free space is no alert by itself.
  Write(console, kFree, FormatGrouped(totals.totalFree));
  if (options.liveMonitor && totals.prevTotalFree != totals.totalFree) {
    Write(console, kTrend, totals.prevTotalFree < totals.totalFree ? "\x1E" : "\x1F");
    Write(console, kFrame, "\xB3");
  } else {
    Write(console, kFrame, " \xB3");
  }
  totals.prevTotalFree = totals.totalFree;
  if (options.numericPercent) {
    console.SetTextColour(kFreeCell);
    console.WriteText("   ");
    WriteInteger(console, totals.totalFreePercent, 3);
    console.WriteText(" %  ");
  } else {
    const int used = std::clamp(totals.totalUsedCells, 0, 10);
    Write(console, kUsedCell, Repeat(static_cast<unsigned char>(kCell), used));
    Write(console, kFreeCell, Repeat(static_cast<unsigned char>(kCell), 10 - used));
  }
  Write(console, kFrame, "\xBA");
  console.WriteLineEnd();
}

}  // namespace

bool IsCountedRow(const RowState& row) { return !row.excludedRow && !row.cdromRow; }

void CountRow(TableTotals& totals, CountedSums& sums, const DriveRecord& record) {
  sums.size += static_cast<long double>(record.sizeBytes);
  sums.used += static_cast<long double>(record.usedBytes);
  sums.free += static_cast<long double>(record.freeBytes);
  totals.totalSize = static_cast<double>(sums.size);
  totals.totalUsed = static_cast<double>(sums.used);
  totals.totalFree = static_cast<double>(sums.free);
}

void ComputeTotalShares(TableTotals& totals, const CountedSums& sums) {
  const long double p = FreePercentOf(sums.free, sums.size);
  totals.totalFreePercent = NearestWhole(p);
  totals.totalUsedCells = UsedCellsOf(p);
}

void WriteTableFoot(Console& console, TableTotals& totals, const RunOptions& options) {
  if (totals.rowCount > 1) {
    // The junction under the letter column closes it: the totals span letter and label.
    Write(console, kFrame, TableBorder(0xCC, 0xCD, {0xCF, 0xD8, 0xD8, 0xD8, 0xD8}, 0xB9));
    console.WriteLineEnd();
    WriteTotalsRow(console, totals, options);
    Write(console, kFrame, TableBorder(0xC8, 0xCD, {0xCD, 0xCF, 0xCF, 0xCF, 0xCF}, 0xBC));
  } else {
    Write(console, kFrame, TableBorder(0xC8, 0xCD, {0xCF, 0xCF, 0xCF, 0xCF, 0xCF}, 0xBC));
  }
  console.WriteLineEnd();
}

}  // namespace tarvole
