#include "state/Real48.h"

#include <cmath>

namespace tarvole {

long double Real48ToExtended(const Real48& value) {
  const auto& b = value.bytes;
  if (b[0] == 0) return 0.0L;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | b[static_cast<std::size_t>(i)];
  const bool negative = (fraction >> 39) & 1;
  fraction &= (std::uint64_t{1} << 39) - 1;
  const std::uint64_t significand = (std::uint64_t{1} << 39) | fraction;  // 40 bits, exact in 64
  const long double magnitude = std::ldexp(static_cast<long double>(significand), b[0] - 129 - 39);
  return negative ? -magnitude : magnitude;
}

Real48 Real48FromExtended(long double value) {
  Real48 result;
  if (value == 0.0L || std::isnan(value)) return result;
  const bool negative = std::signbit(value);
  long double magnitude = std::fabs(value);
  int exponent = 0;
  // magnitude = m * 2^exponent with m in [0.5, 1): the Real48 form wants [1, 2).
  const long double m = std::frexp(magnitude, &exponent);
  // 40 significant bits: scale m to [2^39, 2^40) and split off the rest exactly
  // (the extended format holds 64 bits, so the remainder is exact).
  const long double scaled = std::ldexp(m, 40);
  long double whole = std::floor(scaled);
  const long double rest = scaled - whole;
  if (rest >= 0.5L) whole += 1.0L;  // a tie goes away from zero
  auto significand = static_cast<std::uint64_t>(whole);
  int biased = exponent - 1 + 129;
  if (significand == (std::uint64_t{1} << 40)) {  // rounding carried into a new bit
    significand >>= 1;
    ++biased;
  }
  if (biased <= 0) return result;
  if (biased > 255) {
    biased = 255;
    significand = (std::uint64_t{1} << 40) - 1;
  }
  std::uint64_t fraction = significand & ((std::uint64_t{1} << 39) - 1);
  if (negative) fraction |= std::uint64_t{1} << 39;
  result.bytes[0] = static_cast<std::uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) {
    result.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fraction & 0xFF);
    fraction >>= 8;
  }
  return result;
}

}  // namespace tarvole
