// Number texts: the width-aligned integer and real, two digits, the grouped field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "fakes/TestConsole.h"
#include "screen/NumberFormat.h"
#include "support/GoldenScreen.h"

namespace tarvole {
namespace {

// The width is a least length: 1234 in width 3 keeps its four digits. The minus sign takes one
// place of it, so -7 in width 4 gets two blanks. The smallest 64-bit value is among the cases
// because its magnitude does not fit the signed type.
TEST(FormatInteger, WidthPadsNeverCuts) {
  const struct { std::int64_t v; int w; const char* text; } cases[] = {
      {5, 3, "  5"}, {1234, 3, "1234"}, {0, 0, "0"}, {-7, 4, "  -7"}, {42, 0, "42"},
      {-2147483648LL, 0, "-2147483648"}, {std::numeric_limits<std::int64_t>::min(), 0, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.v, c.w), c.text) << c.v << " width " << c.w;
}

// Two roundings follow each other here, and the first can create a tie for the second.
// 99.49999999999999999 becomes 99.5000000000000000 at eighteen digits, and that half then goes up
// to 100. 1e35 has no exact extended form, and prints as a one and zeros since nothing after the
// eighteenth digit is kept.
TEST(FormatReal, HalfGoesAwayFromZeroAtEighteenDigits) {
  const struct { long double v; int w; const char* text; } cases[] = {
      {999.0L, 3, "999"}, {4.9999999999L, 3, "  5"}, {5.0000000001L, 3, "  5"}, {2.5L, 0, "3"},
      {0.5L, 0, "1"},     {0.49L, 0, "0"},           {0.0L, 3, "  0"},         {-2.5L, 0, "-3"},
      {4294967296.0L, 10, "4294967296"},            {1e35L, 0, "100000000000000000000000000000000000"},
      {123456789012345678.0L, 0, "123456789012345678"},
      // 18 significant digits first: ...99.4999... rounds to 100.
      {99.49999999999999999L, 0, "100"}, {0.05L * 100, 3, "  5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReal(c.v, c.w, 0), c.text) << static_cast<double>(c.v);
}

// The digits every real is cut from are the C library's own, worked out here
// without it where they can be: every magnitude, ties and carries among them.
TEST(FormatReal, SignificantDigitsAreTheCLibrarys) {
  // Many of these lie just under a power of ten, where a carry changes the exponent too. The
  // neighbour below 1e17 is 1e17 - 2^-7, or 99999999999999999.992...; its eighteen digits round up
  // to a one and zeros with exponent 17.
  std::vector<long double> values = {1.0L, 1.5L, 2.5L, 9.99999999999999999999L, 99.49999999999999999L,
                                     5.00000000000113686838L, 0.05L * 100, 1e17L - 0.5L, 1e17L, 123.456L,
                                     std::nextafter(1.0L, 2.0L), std::nextafter(1e17L, 0.0L), 0.999L, 0.0001L,
                                     1e30L, 1e-30L};
  // Ties at the last digit: n + d.5e-k is exact in the extended format for few digits.
  for (int k = 1; k <= 17; ++k) values.push_back(1.0L + 0.5L * std::pow(10.0L, static_cast<long double>(-k)));
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  for (int i = 0; i < 20000; ++i) {
    // The unsigned product wraps modulo 2^64, which the generator relies on.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^53 give a fraction from 0 up to, but not including, 1.
    const long double unit = static_cast<long double>(seed >> 11) / 9007199254740992.0L;
    // The power runs from -0.5 to 17.5, so the values spread evenly by magnitude from about 0.3 to
    // 3e17.
    values.push_back(std::pow(10.0L, unit * 18.0L - 0.5L));
    // Multiples of 1/64 are exact in binary, so these have short, exact decimal expansions.
    values.push_back(std::floor(unit * 1e6L) / 64.0L + 1.0L);
  }
  for (const long double v : values) {
    char buffer[64];
    // One digit before the point and seventeen after it make the eighteen compared.
    std::snprintf(buffer, sizeof buffer, "%.17Le", v);
    const std::string sci(buffer);
    // Position 1 is the decimal point and is skipped; this holds because no value in the list is
    // negative.
    std::string digits = sci.substr(0, 1) + sci.substr(2, 17);
    int exponent = 0;
    EXPECT_EQ(SignificantDigits(v, exponent), digits) << sci;
    EXPECT_EQ(exponent, std::atoi(sci.c_str() + sci.find('e') + 1)) << sci;
  }
}

// Whole numbers are written without the C library's conversion of the
// extended format; the text must be the one it gives, at every magnitude.
TEST(FormatReal, WholeNumbersAreTheDigitsTheCLibraryGives) {
  // 2^53 + 1 needs more bits than a double has, and 2^64 - 1 fills the whole 64-bit significand of
  // the extended format.
  std::vector<long double> values = {1.0L, 9.0L, 10.0L, 999999999999999999.0L, 1e18L, 1e18L + 1.0L,
                                     9007199254740993.0L, 18446744073709551615.0L, 1e19L};
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The wanted length cycles through 1 to 20 digits. A start value is below 2^63, about 9.2e18,
    // so for 19 and 20 the loop below has nothing to cut.
    const int digits = 1 + i % 20;
    long double v = static_cast<long double>(seed >> 1);
    while (v >= std::pow(10.0L, digits)) v = std::floor(v / 10.0L);
    values.push_back(v);
  }
  for (const long double magnitude : values) {
    for (const long double v : {magnitude, -magnitude}) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.0Lf", v);
      // Beyond 18 digits only 18 are significant: the C library's text holds more.
      if (std::fabs(v) < 1e18L) {
        EXPECT_EQ(FormatReal(v, 0, 0), buffer) << buffer;
      }
      // The longest text here is a sign and twenty digits, so width 25 pads each one to exactly
      // 25.
      EXPECT_EQ(FormatReal(v, 25, 0).size(), std::max<std::size_t>(25, FormatReal(v, 0, 0).size())) << buffer;
    }
  }
  EXPECT_EQ(FormatReal(1e18L, 0, 0), "1000000000000000000");
  // The nineteenth digit, 9, rounds the eighteenth from 8 to 9 and is itself replaced by a zero.
  EXPECT_EQ(FormatReal(1234567890123456789.0L, 0, 0), "1234567890123456790");
}

TEST(FormatTwoDigits, PadsToTwoOnly) {
  EXPECT_EQ(FormatTwoDigits(0), "00");
  EXPECT_EQ(FormatTwoDigits(7), "07");
  EXPECT_EQ(FormatTwoDigits(42), "42");
  EXPECT_EQ(FormatTwoDigits(100), "100");
}

// Ten digits and three separators fill the field exactly, as in 9 999 999 999. The sign is grouped
// like a digit: -999999999 has ten characters, so the minus stands alone before a separator, while
// in -1 234 it touches the 1.
TEST(FormatGrouped, ThirteenCharacterField) {
  const struct { std::int64_t v; const char* text; } cases[] = {
      {0, "            0"},          {5, "            5"},          {999, "          999"},
      {1000, "        1 000"},       {65536, "       65 536"},      {1234567, "    1 234 567"},
      {123456789, "  123 456 789"},  {1234567890, "1 234 567 890"},  {2147483647, "2 147 483 647"},
      {-1, "           -1"},         {-1234, "       -1 234"},      {9999999999, "9 999 999 999"},
      {-999999999, "- 999 999 999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGrouped(c.v), c.text) << c.v;
    EXPECT_EQ(FormatGrouped(static_cast<double>(c.v)), c.text) << c.v << " (double form)";
  }
  EXPECT_EQ(FormatGrouped(4294967296.0), "4 294 967 296");
}

// A unit is taken when the rounded number and its suffix fit thirteen characters, and each unit is
// 1000 times the last. 99999999500 is 99 999 999.5 Ko, which rounds to nine digits and is too
// wide, so it becomes 100 000 Mo. The sign costs a place as well: -10 000 000 Ko would need
// fourteen, hence -10 000 Mo.
TEST(FormatGrouped, LargeValuesInDecimalUnits) {
  const struct { std::int64_t v; const char* text; } cases[] = {
      {10000000000, "10 000 000 Ko"},          // the first value that switches
      {12345678901, "12 345 679 Ko"},
      {99999999499, "99 999 999 Ko"},
      {99999999500, "   100 000 Mo"},          // rounding carries into the next unit
      {2000398934016, " 2 000 399 Mo"},
      {9999999999500, "10 000 000 Mo"},
      {99999999499999, "99 999 999 Mo"},
      {99999999500000, "   100 000 Go"},
      {-10000000000, "   -10 000 Mo"},
      {std::numeric_limits<std::int64_t>::max(), " 9 223 372 To"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGrouped(c.v), c.text) << c.v;
    // Up to 2^53 a double holds every whole number exactly; beyond it the cast could change the
    // value under test.
    if (c.v > 0 && c.v < (std::int64_t{1} << 53)) {
      EXPECT_EQ(FormatGrouped(static_cast<double>(c.v)), c.text) << c.v << " (double form)";
    }
  }
  // This is past the 64-bit integer range, so only the double form can take it.
  EXPECT_EQ(FormatGrouped(1e20), "   100 000 Po");
}

// Each text starts where the one before ended: " 42", then "  5", then "7" with no padding.
TEST(ConsoleNumbers, WriteIntegerAndWriteRealWriteTheFormattedTexts) {
  testing::TestConsole console;
  WriteInteger(console, 42, 3);
  WriteReal(console, 4.9999999999L, 3, 0);
  WriteInteger(console, 7, 0);
  EXPECT_EQ(testing::RowGlyphs(console.Screen(), 1), " 42  57");
}

}  // namespace
}  // namespace tarvole
