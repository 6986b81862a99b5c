#include "survey/SurveyDrives.h"

#include "state/DriveFigures.h"

namespace tarvole {
namespace {

constexpr char kDot = '\xFA';

// Bytes the console acts on instead of drawing (bell, backspace, line feed,
// carriage return): in a label they would tear the table apart.
bool MovesTheCursor(char c) { return c == '\x07' || c == '\x08' || c == '\x0A' || c == '\x0D'; }

}  // namespace

Text ReadVolumeLabel(DosServices& dos, std::uint8_t drive) {
  const Text pattern = Text(1, DriveLetter(drive)) + ":\\*.*";
  Text name;
  if (dos.FindFirstEntry(pattern, kVolumeLabelAttribute, name) != 0) return Text(kLabelLength, kDot);
  // The search splits a long label 8.3-fashion; without the dot it is whole again.
  Text label;
  for (const char c : name) {
    if (c == '.') continue;
    if (label.size() == kLabelLength) break;
    label.push_back(MovesTheCursor(c) ? ' ' : c);
  }
  label.resize(kLabelLength, ' ');
  return label;
}

void SurveyDrives(ProgramState& state, DosServices& dos) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto number = static_cast<std::uint8_t>(drive);
    DriveRecord& record = state.driveTable.At(drive);
    record.freeBytes = dos.QueryFreeBytes(number);
    record.sizeBytes = dos.QueryTotalBytes(number);
    // Wraps rather than overflows on counts no service gives.
    record.usedBytes = static_cast<std::int64_t>(static_cast<std::uint64_t>(record.sizeBytes) -
                                                 static_cast<std::uint64_t>(record.freeBytes));
    // A drive that is not there answers -1 twice: the quotient is exactly 1.
    const bool absent = record.freeBytes == -1 && record.sizeBytes == -1;
    const long double p = absent ? 100.0L
                                 : FreePercentOf(static_cast<long double>(record.freeBytes),
                                                 static_cast<long double>(record.sizeBytes));
    record.usedCells = UsedCellsOf(p);
    if (state.options.numericPercent) record.freePercent = NearestWhole(p);
    record.label = ReadVolumeLabel(dos, number);
    record.volumeIdentity = dos.QueryVolumeIdentity(number);
    // Clearing the two sizes is enough to keep a host drive out of the table:
    // the row test looks at nothing else.
    if (!state.options.showAll && IsHostLabel(record.label)) {
      record.freeBytes = 0;
      record.sizeBytes = 0;
    }
  }
}

}  // namespace tarvole
