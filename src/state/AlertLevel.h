#pragma once
// The alert level as the command line gives it: a number in megabytes, read the way
// the DOS runtime reads an integer, clamped, and stored as a Real48; and the
// limits in bytes it sets for the table's bands.
#include <cstdint>
#include <optional>
#include <string_view>

#include "state/ProgramState.h"
#include "state/Real48.h"

namespace tarvole {

// An optional sign, then decimal digits or "$" and hexadecimal digits; the whole
// word is consumed and the value fits a signed 32-bit integer. Hexadecimal is a
// 32-bit two's-complement pattern: "$FFFFFFFF" is -1.
std::optional<std::int32_t> ReadNumberArgument(std::string_view word);

// The level in MB a number asks for: 1000 and more give 999, negatives give 5;
// 0 asks for nothing and gives 0.
std::int32_t AlertLevelFromNumber(std::int32_t number);

// n MB as the stored threshold: n / 100, the nearest Real48.
Real48 AlertThresholdForLevel(std::int32_t megabytes);

// The alert level in bytes, in the extended format: the stored Real48 exactly,
// times 10^8. Free space strictly below it is in the alert band.
long double AlertLimitBytes(const AlertThreshold& threshold);

// Free space not in alert but less than this above the limit is in the
// warning band.
inline constexpr long double kWarningBandBytes = 5000000.0L;

// The smallest whole count of bytes that is not below `limit`: a count is below
// the limit exactly when it is below this.
std::int64_t FirstCountNotBelow(long double limit);

}  // namespace tarvole
