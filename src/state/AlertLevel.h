#pragma once
// The alert level as the command line gives it: a number in megabytes, read the way
// the DOS runtime reads an integer, clamped, and stored as a Real48.
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace tarvole
