/*
 * Closes the table under its last drive row, either with a border alone or with a totals row
 * between two borders. The totals row uses the same value widths, trend cell and last column as
 * the drive rows, so its bars continue theirs.
 */
#include "screen/DriveTableFoot.h"

#include "screen/DriveTableBorder.h"
#include "screen/DriveTableCells.h"
#include "screen/NumberFormat.h"

namespace tarvole {
namespace {

using tableColour::kFrame;
using tableColour::kInitial;
using tableColour::kTitle;
constexpr std::uint8_t kFree = 10;

void Write(Console& console, std::uint8_t colour, const Text& text) { WriteInColour(console, colour, text); }

void WriteTotalsRow(Console& console, const TableTotals& totals, const RunOptions& options) {
  Write(console, kFrame, "\xBA");
  // The title's 3 + 14 characters fill columns 2 to 18, which puts the next bar in column 20,
  // under the one after the labels.
  Write(console, kInitial, "  T");
  Write(console, kTitle, "OTAL en Octets");
  Write(console, kFrame, " \xB3 ");
  Write(console, kTitle, FormatGrouped(totals.totalSize));
  Write(console, kFrame, " \xB3 ");
  Write(console, kTitle, FormatGrouped(totals.totalUsed));
  Write(console, kFrame, " \xB3 ");
  // The totals are never banded: low total free space is no alert by itself.
  Write(console, kFree, FormatGrouped(totals.totalFree));
  // Equal totals make both comparisons false, so no arrow is shown.
  WriteTrendCell(console, options.liveMonitor, totals.prevTotalFree < totals.totalFree,
                 totals.prevTotalFree > totals.totalFree);
  WriteLastColumn(console, options.numericPercent, totals.totalUsedCells, totals.totalFreePercent, {});
  Write(console, kFrame, "\xBA");
  console.WriteLineEnd();
}

}  // namespace

void WriteTableFoot(Console& console, const TableTotals& totals, const RunOptions& options) {
  if (totals.rowCount > 1) {
    // The junction under the letter column closes it: the totals span letter and label.
    Write(console, kFrame, TableBorder(0xCC, 0xCD, {0xCF, 0xD8, 0xD8, 0xD8, 0xD8}, 0xB9));
    console.WriteLineEnd();
    WriteTotalsRow(console, totals, options);
    // The first junction is the fill itself, 0xCD, since the totals row has no bar at column 7 to
    // close.
    Write(console, kFrame, TableBorder(0xC8, 0xCD, {0xCD, 0xCF, 0xCF, 0xCF, 0xCF}, 0xBC));
  } else {
    // Without a totals row, the line above has a bar or crossing at all five junctions.
    Write(console, kFrame, TableBorder(0xC8, 0xCD, {0xCF, 0xCF, 0xCF, 0xCF, 0xCF}, 0xBC));
  }
  console.WriteLineEnd();
}

}  // namespace tarvole
