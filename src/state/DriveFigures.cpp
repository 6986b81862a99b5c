/*
 * Stateless arithmetic and comparisons on drive figures; UsedCellsOf takes a percentage like
 * FreePercentOf's and rounds it through NearestWhole.
 */
#include "state/DriveFigures.h"

#include <cmath>
#include <limits>

namespace tarvole {

std::int32_t NearestWhole(long double x) {
  if (std::isnan(x)) return 0;
  // The default rounding mode is to nearest, ties to even.
  const long double r = std::nearbyint(x);
  // Clamped before the cast, because converting an out-of-range value is undefined.
  if (r >= static_cast<long double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (r <= static_cast<long double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(r);
}

long double FreePercentOf(long double freeBytes, long double sizeBytes) {
  // Negated so that a NaN size also gives 0.
  if (!(sizeBytes > 0.0L)) return 0.0L;
  // Two separate roundings, as the extended format gives them: 23 / 40 * 100 is
  // exactly 57.5 this way.
  const long double q = freeBytes / sizeBytes;
  const long double p = q * 100.0L;
  if (!(p > 0.0L)) return 0.0L;
  return p > 100.0L ? 100.0L : p;
}

// 25 % free gives 2.5, which ties to 2, so 8 cells are used.
std::int32_t UsedCellsOf(long double freePercent) { return 10 - NearestWhole(freePercent / 10.0L); }

bool IsHostLabel(const Text& label) {
  return label.compare(0, 4, "HOTE") == 0 || label.compare(0, 4, "H\x93te") == 0;
}

bool SameVolume(const DriveRecord& a, const DriveRecord& b) {
  // If just one identity is known, 0 differs from it and the drives never match.
  if (a.volumeIdentity != 0 || b.volumeIdentity != 0) return a.volumeIdentity == b.volumeIdentity;
  return a.sizeBytes == b.sizeBytes && a.label == b.label;
}

}  // namespace tarvole
