/*
 * Derives a row's look from the kinds table, with a host label overriding the kind's own colours
 * and counting, then bands its free space by two limits.
 */
#include "survey/RowLook.h"

#include "state/AlertLevel.h"
#include "state/DriveFigures.h"
#include "state/DriveKinds.h"

namespace tarvole {

RowState ClassifyRow(const DriveRecord& record) {
  const DriveKind& kind = KindOf(record.driveType);
  RowState look;
  look.hostRow = IsHostLabel(record.label);
  look.excludedRow = look.hostRow || !kind.counted;
  look.cdromRow = kind.disc;
  look.letterColour = look.hostRow ? kind.hostLetterColour : kind.letterColour;
  look.labelColour = look.hostRow ? kind.hostLabelColour : 7;
  return look;
}

bool IsBanded(const RowState& look, const DriveRecord& record) {
  return !look.hostRow && KindOf(record.driveType).banded;
}

Band BandOf(const RowState& look, const DriveRecord& record, long double alertLimit) {
  if (!IsBanded(look, record)) return Band::None;
  // Exact: a 64-bit count converts to the extended format without rounding.
  const auto freeBytes = static_cast<long double>(record.freeBytes);
  if (freeBytes < alertLimit) return Band::Alert;
  // Free space exactly at the alert limit is already Warning, and exactly at the limit plus
  // kWarningBandBytes has no band, since both tests are strict.
  if (freeBytes < alertLimit + kWarningBandBytes) return Band::Warning;
  return Band::None;
}

}  // namespace tarvole
