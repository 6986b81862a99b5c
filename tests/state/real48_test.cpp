// The alert level's 6-byte real: exact decoding, nearest encoding with ties away
// from zero, checked against exact rational arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "state/ProgramState.h"
#include "state/Real48.h"
#include "state/TableFacts.h"

namespace tarvole {
namespace {

__extension__ using u128 = unsigned __int128;

TEST(Real48, DefaultAlertLevelBytesAreFiveHundredths) {
  EXPECT_EQ(Real48FromExtended(5.0L / 100.0L), kDefaultAlertThreshold);
  const long double v = Real48ToExtended(kDefaultAlertThreshold);
  EXPECT_GT(v, 0.05L);
  EXPECT_LT(v - 0.05L, 1e-12L);
}

TEST(Real48, DecodingIsExact) {
  // 1.5 * 2^(130-129) = 3, with the sign bit: -3.
  EXPECT_EQ(Real48ToExtended(Real48{{130, 0, 0, 0, 0, 0x40}}), 3.0L);
  EXPECT_EQ(Real48ToExtended(Real48{{130, 0, 0, 0, 0, 0xC0}}), -3.0L);
  EXPECT_EQ(Real48ToExtended(Real48{{0, 1, 2, 3, 4, 5}}), 0.0L);
  // All fraction bits: (2 - 2^-39) * 2^0.
  EXPECT_EQ(Real48ToExtended(Real48{{129, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}), 2.0L - std::ldexp(1.0L, -39));
  // Round trip of every bit pattern near the alert levels.
  for (std::uint8_t low = 0; low < 255; low += 17) {
    const Real48 r{{0x7F, low, 0x33, 0x99, 0x11, 0x22}};
    EXPECT_EQ(Real48FromExtended(Real48ToExtended(r)), r);
  }
}

// n / 100 for every alert level: the encoding is the Real48 nearest to the exact
// rational n / 100, a tie going away from zero.
TEST(Real48, EveryAlertLevelEncodesToTheNearestReal48) {
  for (int n = 1; n <= 999; ++n) {
    const Real48 r = Real48FromExtended(static_cast<long double>(n) / 100.0L);
    const int exponent = r.bytes[0] - 129;  // value = significand * 2^(exponent - 39)
    std::uint64_t significand = std::uint64_t{1} << 39;
    for (int i = 5; i >= 1; --i) {
      significand |= static_cast<std::uint64_t>(r.bytes[static_cast<std::size_t>(i)] & (i == 5 ? 0x7F : 0xFF)) << (8 * (i - 1));
    }
    ASSERT_EQ(r.bytes[5] & 0x80, 0) << n;
    // Compare significand * 2^(exponent-39) with n/100 exactly: scale both by
    // 100 * 2^(39-exponent), with 39 - exponent between 30 and 46.
    const int shift = 39 - exponent;
    ASSERT_GE(shift, 0);
    const u128 target = static_cast<u128>(n) << shift;  // n * 2^shift  vs  significand * 100
    const u128 mine = static_cast<u128>(significand) * 100;
    const u128 error = mine > target ? mine - target : target - mine;
    // Nearest: the error is at most half a unit in the last place (50 in these units).
    EXPECT_LE(error, static_cast<u128>(50)) << n;
    if (error == 50) {
      EXPECT_GT(mine, target) << "tie must go away from zero, n = " << n;
    }
    // And the significand is normalised.
    EXPECT_GE(significand, std::uint64_t{1} << 39);
    EXPECT_LT(significand, std::uint64_t{1} << 40);
  }
}

TEST(Real48, TieGoesAwayFromZero) {
  // 1 + 2^-40 lies exactly half-way between 1 and 1 + 2^-39.
  const long double tie = 1.0L + std::ldexp(1.0L, -40);
  EXPECT_EQ(Real48FromExtended(tie), (Real48{{129, 1, 0, 0, 0, 0}}));
  EXPECT_EQ(Real48FromExtended(-tie), (Real48{{129, 1, 0, 0, 0, 0x80}}));
  EXPECT_EQ(Real48FromExtended(0.0L), Real48{});
}

TEST(ProgramStateRecords, ZeroedThenDefaults) {
  ProgramState state{};
  for (const auto& d : state.driveTable.records) {
    EXPECT_EQ(d.freeBytes, 0);
    EXPECT_EQ(d.lastFreeBytes, 0);
    EXPECT_TRUE(d.label.empty());
  }
  EXPECT_EQ(state.prevTotalFree, 0.0);
  EXPECT_FALSE(state.options.beep);
  SetDefaultOptions(state);
  EXPECT_TRUE(state.options.beep);
  EXPECT_FALSE(state.options.showAll || state.options.showDateTime || state.options.clearScreen ||
               state.options.liveMonitor || state.options.numericPercent || state.options.showHostInfo);
  EXPECT_EQ(state.alertThreshold.value, kDefaultAlertThreshold);
  // Every row's look starts from nothing: no flag, both colours 7.
  const RowState look;
  EXPECT_FALSE(look.hostRow || look.excludedRow || look.cdromRow);
  EXPECT_EQ(look.letterColour, 7);
  EXPECT_EQ(look.labelColour, 7);
  EXPECT_EQ(sizeof(state.screenSaveArea), 4000u);
}

}  // namespace
}  // namespace tarvole
