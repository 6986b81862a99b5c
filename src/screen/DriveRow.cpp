/*
 * Builds one drive's line of the table from left to right, each helper going on at the column
 * where the one before stopped. The pieces therefore keep fixed widths: 13 characters for a value,
 * 11 for the label, 10 for the last column, with dots of equal width for what is hidden. The row's
 * facts choose colours, band and trend; the record gives the label and the figures.
 */
#include "screen/DriveRow.h"

#include "screen/DriveTableCells.h"
#include "screen/NumberFormat.h"
#include "platform/DosServices.h"
#include "state/DriveKinds.h"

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

// A label set by hand may be any length; its cell takes exactly 11 characters.
Text LabelCell(const DriveRecord& record) {
  // A label of 3 characters gets 8 blanks after it; one of 14 loses its last 3.
  Text label = record.label.substr(0, kLabelLength);
  label.resize(kLabelLength, ' ');
  return label;
}

void WriteLetterAndLabel(Console& console, const RowFacts& facts, const DriveRecord& record,
                         const Text& currentDrive) {
  const RowState& row = facts.look;
  // Both branches leave the cursor at column 6: the plain one writes the letter and a blank in
  // columns 4 and 5, the bracketed one steps back and fills 3 to 5. The bars that follow line up
  // only because of this.
  if (facts.driveLetter == currentDrive) {
    // The bracket takes the last of the two spaces after the border.
    console.MoveCursorTo(console.CursorColumn() - 1, console.CursorRow());
    Write(console, kCurrentDriveBracket, "[");
    Write(console, row.letterColour, facts.driveLetter);
    Write(console, kCurrentDriveBracket, "]");
  } else {
    Write(console, row.letterColour, facts.driveLetter + " ");
  }
  Write(console, kFrame, " \xB3 ");
  Write(console, row.labelColour, LabelCell(record));
  console.SetTextColour(kFrame);
}

void WriteCapacityAndUsed(Console& console, const RowState& row, const DriveRecord& record,
                          const RunOptions& options) {
  Write(console, kFrame, "\xB3 ");
  // Host rows hide their figures unless the option shows them; CD-ROM rows hide them whatever the
  // option says.
  const bool hidden = row.cdromRow || (row.hostRow && !options.showHostInfo);
  Write(console, row.labelColour, hidden ? kValueDots : FormatGrouped(record.sizeBytes));
  Write(console, kFrame, " \xB3 ");
  Write(console, row.labelColour, hidden ? kValueDots : FormatGrouped(record.usedBytes));
  Write(console, kFrame, " \xB3");
}

void WriteAvailable(Console& console, const RowState& row, const DriveRecord& record, Band band,
                    const RunOptions& options) {
  const Text value = FormatGrouped(record.freeBytes);
  // The band is tested before the kind of row, so only a row in neither band can reach the dots.
  // The alert marker takes the column that the other branches fill with a blank, which keeps the
  // value in columns 54 to 66.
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

// Shared by DrawingRowSounds and DrawDriveRow, so that the answer of the one and the click of the
// other cannot disagree.
bool Clicks(const RowFacts& facts, const RunOptions& options) { return facts.band == Band::Alert && options.beep; }

void Click(Console& console) {
  console.SpeakerOn(20);
  console.PauseMs(3);
  console.SpeakerOff();
}

}  // namespace

bool DrawingRowSounds(const RowFacts& row, const DriveRecord& record, const RunOptions& options) {
  // The label is tested as cut: a bell byte at its twelfth character is never written, so it does
  // not count.
  return Clicks(row, options) || LabelCell(record).find('\x07') != Text::npos;
}

void DrawDriveRow(Console& console, const RowFacts& facts, const DriveRecord& record, const RowContext& context) {
  const RowState& row = facts.look;
  Write(console, kFrame, "\xBA  ");
  WriteLetterAndLabel(console, facts, record, context.currentDrive);
  WriteCapacityAndUsed(console, row, record, context.options);
  WriteAvailable(console, row, record, facts.band, context.options);
  if (row.cdromRow) {
    // A disc drive's space comes and goes with its disc: no trend.
    Write(console, kFrame, " \xB3");
    Write(console, row.labelColour, kLastColumnDots);
  } else {
    // Both flags come from one Trend value, so they are never true together.
    WriteTrendCell(console, context.options.liveMonitor, facts.trend == Trend::Grew, facts.trend == Trend::Shrank);
    WriteRowLastColumn(console, row, record, context.options);
  }
  Write(console, kFrame, "\xBA");
  console.WriteLineEnd();
  if (Clicks(facts, context.options)) Click(console);
}

}  // namespace tarvole
