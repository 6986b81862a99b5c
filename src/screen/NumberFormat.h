#pragma once
// Numbers as the screen shows them: width-aligned integers and reals, two-digit
// clock fields, and the 13-character grouped field of the drive table.
#include <cstdint>

#include "platform/Console.h"
#include "platform/Text.h"

namespace tarvole {

// Decimal, right-aligned in at least `width` characters; never cut.
Text FormatInteger(std::int64_t value, int width);
// Fixed notation with `decimals` decimals (0: no point), a half going away from
// zero, right-aligned in at least `width` characters.
Text FormatReal(long double value, int width, int decimals);
// The 18 significant digits of a magnitude (not negative) and the power of ten
// of the first, exactly as the C library's "%.17Le" gives them.
inline constexpr int kSignificantDigits = 18;
Text SignificantDigits(long double magnitude, int& exponent);
// At least two digits: 7 gives 07, 100 gives 100.
Text FormatTwoDigits(std::uint16_t value);
// The 13-character field: digits grouped by threes from the right. A value of more
// than 10 characters is shown in decimal units (Ko, Mo, Go, To, Po) in the same
// 13 characters, so the table never shifts.
Text FormatGrouped(std::int64_t value);
Text FormatGrouped(double value);

// The console's number writers: exactly the texts above.
void WriteInteger(Console& console, std::int64_t value, int width);
void WriteReal(Console& console, long double value, int width, int decimals);

}  // namespace tarvole
