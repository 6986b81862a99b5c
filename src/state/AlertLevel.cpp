#include "state/AlertLevel.h"

#include <cmath>
#include <limits>

#include "platform/Text.h"

namespace tarvole {

std::optional<std::int32_t> ReadNumberArgument(std::string_view word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  const bool hex = i < word.size() && word[i] == '$';
  if (hex) ++i;
  if (i == word.size()) return std::nullopt;  // a lone sign or "$"

  // The magnitude is gathered in 64 bits and checked digit by digit, so any run of
  // digits, however long, stops at the first one that leaves the 32-bit range.
  const std::int64_t limit = hex ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
  const int base = hex ? 16 : 10;
  std::int64_t magnitude = 0;
  for (; i < word.size(); ++i) {
    const int digit = hex ? HexDigitValue(word[i]) : (word[i] >= '0' && word[i] <= '9' ? word[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return std::nullopt;
  }
  if (hex) {
    // The bit pattern first, then the sign, both in 32-bit two's complement.
    auto pattern = static_cast<std::uint32_t>(magnitude);
    if (negative) pattern = ~pattern + 1u;
    return static_cast<std::int32_t>(pattern);
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t AlertLevelFromNumber(std::int32_t number) {
  if (number >= 1000) return 999;
  if (number < 0) return 5;
  return number;
}

Real48 AlertThresholdForLevel(std::int32_t megabytes) {
  return Real48FromExtended(static_cast<long double>(megabytes) / 100.0L);
}

long double AlertLimitBytes(const AlertThreshold& threshold) {
  return Real48ToExtended(threshold.value) * 100000000.0L;
}

std::int64_t FirstCountNotBelow(long double limit) {
  if (!(limit > -9.2e18L)) return std::numeric_limits<std::int64_t>::min();
  if (limit >= 9.2e18L) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::ceil(limit));
}

}  // namespace tarvole
