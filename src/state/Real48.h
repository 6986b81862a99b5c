#pragma once
// The 6-byte real that holds the alert level: byte 0 the exponent biased by 129
// (0 means zero), bytes 1..5 a 39-bit fraction with an implicit leading 1, least
// significant byte first, the top bit of byte 5 the sign.
#include <array>
#include <cfloat>
#include <cstdint>

namespace tarvole {

static_assert(LDBL_MANT_DIG == 64, "size arithmetic needs the 80-bit extended format");

struct Real48 {
  std::array<std::uint8_t, 6> bytes{};
  bool operator==(const Real48&) const = default;
};

// Exact: every Real48 value has a 40-bit significand.
long double Real48ToExtended(const Real48& value);
// The nearest Real48, a tie going away from zero. Values too small for the format
// give 0; values too large give the largest magnitude.
Real48 Real48FromExtended(long double value);

}  // namespace tarvole
