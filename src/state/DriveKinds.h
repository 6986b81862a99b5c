#pragma once
// Every kind of drive in one table: the name the reports give it, its French
// words, the colour of its letter, and whether the table counts it and bands
// its free space. The classifier decides the kind; everything else reads it
// here.
#include <cstdint>
#include <string_view>

#include "state/DriveTypes.h"

namespace tarvole {

struct DriveKind {
  DriveType code;
  std::string_view reportName;  // as the JSON survey names it
  std::string_view words;       // CP437, as the drive map says it
  std::uint8_t letterColour;
  // A drive whose label marks it as the host's: mostly greyed, though some
  // kinds keep telling themselves apart by their letter.
  std::uint8_t hostLetterColour;
  std::uint8_t hostLabelColour;
  bool counted;  // in the totals
  bool banded;   // its free space in the alert or warning colours
  // Its space comes and goes with a disc: a row even without one, dots for
  // every value and no trend.
  bool disc;
};

// The row of a code; a code no classifier gives reads as an ordinary drive of
// an unknown kind.
const DriveKind& KindOf(DriveType code);

// The brackets around the current drive's letter, in the table and the drive
// map alike.
inline constexpr std::uint8_t kCurrentDriveBracket = 9;

}  // namespace tarvole
