#include "screen/NumberFormat.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvole {
namespace {

Text PadLeft(Text text, int width) {
  if (width > 0 && static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

// Below this, a whole number in the extended format is a 64-bit integer too.
constexpr long double kWholeLimit = 9223372036854775807.0L;  // rounds to 2^63

// Digits of a whole number held exactly in the extended format, no sign.
Text WholeDigits(long double magnitude) {
  // As an integer where it is one: the C library's conversion of the extended
  // format is long code, and the table's figures are all written every pass.
  if (magnitude < kWholeLimit) return std::to_string(static_cast<std::uint64_t>(magnitude));
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.0Lf", magnitude);
  return Text(buffer.data());
}

// Spaces after the 1st, 4th and 7th character of a 10-character field.
Text GroupTen(const Text& ten) {
  Text out = ten;
  out.insert(1, 1, ' ');
  out.insert(5, 1, ' ');
  out.insert(9, 1, ' ');
  return out;
}

// Round half away from zero of |value| / unit, exactly enough for our range:
// both are integers below 2^64 and the extended format keeps 64 bits.
long double ScaledMagnitude(long double magnitude, long double unit) {
  const long double quotient = std::floor(magnitude / unit);
  const long double rest = magnitude - quotient * unit;
  return (2.0L * rest >= unit) ? quotient + 1.0L : quotient;
}

// A value whose text does not fit in 10 characters, in the first decimal unit
// that brings it to at most 8 digits.
Text GroupedInUnits(long double value) {
  static constexpr std::array<const char*, 5> kUnits = {"Ko", "Mo", "Go", "To", "Po"};
  const bool negative = value < 0;
  const long double magnitude = std::fabs(value);
  long double unit = 1000.0L;
  std::size_t index = 0;
  // A minus sign takes the place of one digit in the 10 characters.
  const long double largest = negative ? 9999999.0L : 99999999.0L;
  long double scaled = ScaledMagnitude(magnitude, unit);
  while (scaled > largest && index + 1 < kUnits.size()) {
    unit *= 1000.0L;
    ++index;
    scaled = ScaledMagnitude(magnitude, unit);
  }
  Text digits = WholeDigits(scaled);
  Text grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(' ');
    grouped.push_back(digits[i]);
  }
  if (negative) grouped.insert(0, 1, '-');
  return PadLeft(grouped, 10) + " " + kUnits[index];
}

// The compilers' 128-bit integer, which standard C++ does not name.
__extension__ typedef unsigned __int128 Wide;

// `rest` (0 <= rest < 1) times `scale`, rounded to the nearest integer, a tie
// to even. Exact: `rest` is a 64-bit mantissa over a power of two, and the
// product fits in 128 bits.
Wide ScaledFraction(long double rest, Wide scale) {
  if (rest == 0.0L) return 0;
  int power = 0;
  const long double mantissa = std::frexp(rest, &power);  // rest = mantissa * 2^power
  const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 64));
  const int shift = 64 - power;  // rest = bits / 2^shift, 64 <= shift < 128
  const Wide product = static_cast<Wide>(bits) * scale;
  Wide fraction = product >> shift;
  const Wide remainder = product - (fraction << shift);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (fraction & 1) != 0)) ++fraction;
  return fraction;
}

// From 1 to 10^17 the whole part is one 64-bit integer, and the decimals it
// leaves room for come exactly out of 128-bit arithmetic, rounded as the C
// library rounds (to nearest, a tie to even). The run-once screens then need
// none of its formatted output.
Text ExactSignificantDigits(long double magnitude, int& exponent) {
  const auto whole = static_cast<std::uint64_t>(magnitude);
  Text digits = std::to_string(whole);
  const int decimals = kSignificantDigits - static_cast<int>(digits.size());
  Wide scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  Wide fraction = ScaledFraction(magnitude - static_cast<long double>(whole), scale);  // the difference is exact
  if (fraction == scale) {
    digits = std::to_string(whole + 1);
    fraction = 0;
  }
  Text tail(static_cast<std::size_t>(decimals), '0');
  for (auto i = tail.size(); i-- > 0 && fraction != 0; fraction /= 10) {
    tail[i] = static_cast<char>('0' + static_cast<int>(fraction % 10));
  }
  exponent = static_cast<int>(digits.size()) - 1;
  digits += tail;
  digits.resize(kSignificantDigits);
  return digits;
}

}  // namespace

Text FormatInteger(std::int64_t value, int width) {
  Text text;
  if (value < 0) {
    // The magnitude of the most negative value does not fit its own type.
    const auto magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
    text = "-" + std::to_string(magnitude);
  } else {
    text = std::to_string(value);
  }
  return PadLeft(text, width);
}

Text SignificantDigits(long double magnitude, int& exponent) {
  if (magnitude >= 1.0L && magnitude < 1e17L) return ExactSignificantDigits(magnitude, exponent);
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.17Le", magnitude);
  const Text sci(buffer.data());
  const auto ePos = sci.find('e');
  exponent = std::atoi(sci.c_str() + ePos + 1);
  Text digits;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  return digits;
}

Text FormatReal(long double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (value == 0.0L || std::isnan(value)) {
    Text zero = "0";
    if (decimals > 0) zero += "." + Text(static_cast<std::size_t>(decimals), '0');
    return PadLeft(zero, width);
  }
  // A whole number of at most 18 digits is exactly its 18 significant digits:
  // written as the integer it is.
  if (decimals == 0 && std::fabs(value) < 1e18L && std::nearbyint(value) == value) {
    return FormatInteger(static_cast<std::int64_t>(value), width);
  }
  const bool negative = value < 0;
  // 18 significant digits first, as the extended format's own conversion gives,
  // then the cut after the last decimal kept, a half going away from zero.
  int exponent = 0;
  const Text digits = SignificantDigits(std::fabs(value), exponent);
  // digits d0 d1 ... with value = 0.d0d1... * 10^(exponent + 1)
  const int pointAt = exponent + 1;  // digits before the decimal point
  const int keep = pointAt + decimals;
  Text kept;
  bool roundUp = false;
  if (keep <= 0) {
    roundUp = keep == 0 && digits[0] >= '5';
    kept = "";
  } else {
    for (int i = 0; i < keep; ++i) {
      kept.push_back(i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0');
    }
    roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5';
  }
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++kept[static_cast<std::size_t>(i)];
    } else {
      kept.insert(0, 1, '1');
    }
  }
  // Make room for the whole part and the decimals.
  const int wantLength = std::max(pointAt, 1) + decimals;
  if (static_cast<int>(kept.size()) < wantLength) kept.insert(0, static_cast<std::size_t>(wantLength) - kept.size(), '0');
  Text whole = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
  const auto firstNonZero = whole.find_first_not_of('0');
  whole = firstNonZero == Text::npos ? "0" : whole.substr(firstNonZero);
  Text text = whole;
  if (decimals > 0) text += "." + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
  const bool allZero = text.find_first_not_of("0.") == Text::npos;
  if (negative && !allZero) text.insert(0, 1, '-');
  return PadLeft(text, width);
}

Text FormatTwoDigits(std::uint16_t value) {
  Text text = FormatInteger(value, 0);
  if (text.size() == 1) text.insert(0, 1, '0');
  return text;
}

Text FormatGrouped(std::int64_t value) {
  const Text text = FormatInteger(value, 0);
  if (text.size() > 10) return GroupedInUnits(static_cast<long double>(value));
  return GroupTen(PadLeft(text, 10));
}

Text FormatGrouped(double value) {
  const Text text = FormatReal(value, 10, 0);
  if (text.size() > 10) return GroupedInUnits(std::nearbyint(static_cast<long double>(value)));
  return GroupTen(text);
}

void WriteInteger(Console& console, std::int64_t value, int width) {
  console.WriteText(FormatInteger(value, width));
}

void WriteReal(Console& console, long double value, int width, int decimals) {
  console.WriteText(FormatReal(value, width, decimals));
}

}  // namespace tarvole
