#include "screen/DriveRow.h"

#include <algorithm>

#include "screen/DriveTableCells.h"
#include "screen/NumberFormat.h"
#include "platform/DosServices.h"
#include "state/DriveTypes.h"
#include "state/DriveFigures.h"

namespace tarvole {
namespace {

using tableColour::kFrame;
constexpr std::uint8_t kAlertMarker = 13;
constexpr std::uint8_t kAlert = 12;
constexpr std::uint8_t kWarning = 14;
constexpr std::uint8_t kNormal = 10;
constexpr std::uint8_t kHostUsedCell = 7;
constexpr std::uint8_t kHostFreeCell = 8;

// Dots in the shape of a grouped number, where a value is not shown.
const Text kValueDots = "\xFA \xFA\xFA\xFA \xFA\xFA\xFA \xFA\xFA\xFA";
const Text kLastColumnDots = Text(10, '\xFA');

void Write(Console& console, std::uint8_t colour, const Text& text) { WriteInColour(console, colour, text); }

void WriteLetterAndLabel(Console& console, const RowState& row, const DriveRecord& record,
                         const Text& currentDrive) {
  if (record.driveLetter == currentDrive) {
    // The bracket takes the last of the two spaces after the border.
    console.MoveCursorTo(console.CursorColumn() - 1, console.CursorRow());
    Write(console, kCurrentDriveBracket, "[");
    Write(console, row.letterColour, record.driveLetter);
    Write(console, kCurrentDriveBracket, "]");
  } else {
    Write(console, row.letterColour, record.driveLetter + " ");
  }
  Write(console, kFrame, " \xB3 ");
  // A label set by hand may be any length; the table needs exactly 11.
  Text label = record.label.substr(0, kLabelLength);
  label.resize(kLabelLength, ' ');
  Write(console, row.labelColour, label);
  console.SetTextColour(kFrame);
}

void WriteCapacityAndUsed(Console& console, const RowState& row, const DriveRecord& record,
                          const RunOptions& options) {
  Write(console, kFrame, "\xB3 ");
  const bool hidden = row.cdromRow || (row.hostRow && !options.showHostInfo);
  Write(console, row.labelColour, hidden ? kValueDots : FormatGrouped(record.sizeBytes));
  Write(console, kFrame, " \xB3 ");
  Write(console, row.labelColour, hidden ? kValueDots : FormatGrouped(record.usedBytes));
  Write(console, kFrame, " \xB3");
}

void WriteAvailable(Console& console, const RowState& row, const DriveRecord& record, Band band,
                    const RunOptions& options) {
  const Text value = FormatGrouped(record.freeBytes);
  if (band == Band::Alert) {
    Write(console, kAlertMarker, "\xAF");
    Write(console, kAlert, value);
  } else if (band == Band::Warning) {
    Write(console, kWarning, " " + value);
  } else if (row.cdromRow || (row.hostRow && !options.showHostInfo)) {
    Write(console, row.labelColour, " " + kValueDots);
  } else if (row.hostRow) {
    Write(console, row.labelColour, " " + value);
  } else {
    Write(console, kNormal, " " + value);
  }
}

void WriteTrend(Console& console, DriveRecord& record, bool liveMonitor) {
  WriteTrendCell(console, liveMonitor, record.lastFreeBytes < record.freeBytes,
                 record.lastFreeBytes > record.freeBytes);
  record.lastFreeBytes = record.freeBytes;
}

void WriteRowLastColumn(Console& console, const RowState& row, const DriveRecord& record,
                        const RunOptions& options) {
  if (row.hostRow && !options.showHostInfo) {
    Write(console, row.labelColour, kLastColumnDots);
    return;
  }
  // A host row shown with its values is greyed: it is not counted.
  const LastColumnColours colours = row.hostRow ? LastColumnColours{kHostUsedCell, kHostFreeCell} : LastColumnColours{};
  WriteLastColumn(console, options.numericPercent, record.usedCells, record.freePercent, colours);
}

void Click(Console& console) {
  console.SpeakerOn(20);
  console.PauseMs(3);
  console.SpeakerOff();
}

}  // namespace

Band BandOf(const RowState& row, const DriveRecord& record, long double alertLimit) {
  if (row.cdromRow || row.excludedRow || row.hostRow) return Band::None;
  // Exact: a 64-bit count converts to the extended format without rounding.
  const auto freeBytes = static_cast<long double>(record.freeBytes);
  if (freeBytes < alertLimit) return Band::Alert;
  if (freeBytes < alertLimit + kWarningBandBytes) return Band::Warning;
  return Band::None;
}

long double AlertLimitBytes(const AlertThreshold& threshold) {
  return Real48ToExtended(threshold.value) * 100000000.0L;
}

void ClassifyRow(RowState& row, const DriveRecord& record) {
  if (IsHostLabel(record.label)) {
    row.hostRow = true;
    row.letterColour = 8;
    row.labelColour = 8;
  }
  if (row.hostRow || record.driveType == RamDrive) {
    row.excludedRow = true;
    row.letterColour = row.hostRow ? 8 : 9;
    row.labelColour = row.hostRow ? 8 : 7;
  } else {
    row.letterColour = 7;
    row.labelColour = 7;
  }
  // The kinds the letter tells apart; a host drive keeps its own letter colour
  // only when it is neither remote nor removable.
  if (record.driveType == CdRomDrive) {
    row.cdromRow = true;
    row.letterColour = row.hostRow ? 8 : 13;
    row.labelColour = 7;
  }
  if (record.driveType == RemoteDrive) {
    row.letterColour = 2;
    row.labelColour = 7;
  }
  if (record.driveType == RemovableDrive) {
    row.letterColour = 15;
    row.labelColour = 7;
  }
}

void DrawDriveRow(Console& console, RowState& row, DriveRecord& record, const RowContext& context) {
  Write(console, kFrame, "\xBA  ");
  ClassifyRow(row, record);
  WriteLetterAndLabel(console, row, record, context.currentDrive);
  WriteCapacityAndUsed(console, row, record, context.options);
  const Band band = BandOf(row, record, context.alertLimit);
  WriteAvailable(console, row, record, band, context.options);
  if (row.cdromRow) {
    // A CD-ROM drive's space comes and goes with its disc: no trend, and the
    // free space kept for the next pass stays as it was.
    Write(console, kFrame, " \xB3");
    Write(console, row.labelColour, kLastColumnDots);
  } else {
    WriteTrend(console, record, context.options.liveMonitor);
    WriteRowLastColumn(console, row, record, context.options);
  }
  Write(console, kFrame, "\xBA");
  console.WriteLineEnd();
  if (band == Band::Alert && context.options.beep) Click(console);
}

}  // namespace tarvole
