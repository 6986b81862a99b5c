// The banner line with the alert level, and the greeting of 23 September.
#include <gtest/gtest.h>

#include <string>

#include "state/AlertLevel.h"
#include "driver/Options.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "platform/Cp437.h"
#include "screen/Banner.h"
#include "screen/NumberFormat.h"
#include "support/GoldenScreen.h"

namespace tarvole::testing {
namespace {

// The level goes through AlertThresholdForLevel because the state holds a threshold, not the
// megabytes; the defaults are set first so that they cannot overwrite it.
ProgramState StateWithLevel(int megabytes) {
  ProgramState state{};
  SetDefaultOptions(state);
  state.alertThreshold.value = AlertThresholdForLevel(megabytes);
  return state;
}

// Columns count from 1 and both ends are included, while the row's text counts from 0: 16 to 22
// becomes substr(15, 7), the seven characters of the title.
Text Columns(const TextScreen& screen, int row, int first, int last) {
  return screen.RowText(row).substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// One, two and three digit levels, each against its own golden.
TEST(ShowBanner, GoldenLines) {
  for (const int level : {5, 10, 999}) {
    TestConsole console(3);
    const ProgramState state = StateWithLevel(level);
    ShowBanner(state, console);
    EXPECT_TRUE(MatchesGolden(console.Screen(), "banner_" + std::to_string(level), 1, 2)) << level;
    // The live monitor writes its title over these columns.
    EXPECT_EQ(Columns(console.Screen(), 1, 16, 22), "Tarvole");
    // The cells on either side of the title hold character 0x00, not a space (0x20).
    EXPECT_EQ(console.Screen().At(15, 1).character, 0x00);
    EXPECT_EQ(console.Screen().At(23, 1).character, 0x00);
    // The shift keeps the background half of the attribute, so the text colours may vary along the
    // bar. Column 80 keeps the console's 0x07.
    for (int col = 1; col <= 79; ++col) EXPECT_EQ(console.Screen().At(col, 1).attribute >> 4, 1) << col;
    EXPECT_EQ(console.Screen().At(80, 1).attribute, 0x07);
    EXPECT_EQ(console.CursorRow(), 2);
    EXPECT_EQ(console.CursorColumn(), 1);
    EXPECT_EQ(console.Screen().Attribute(), 0x07);
  }
}

// A round trip: the number typed becomes a threshold, and the banner must get the same number back
// from it, right-aligned in columns 46 to 48. All 999 levels are tried, since a rounding error
// could spoil just a few.
TEST(ShowBanner, EveryLevelTheCommandLineCanSetComesBack) {
  for (int level = 1; level <= 999; ++level) {
    TestConsole console(2);
    ProgramState state{};
    SetDefaultOptions(state);
    ASSERT_TRUE(ParseOptions(state, console, std::to_string(level)));
    ShowBanner(state, console);
    ASSERT_EQ(Columns(console.Screen(), 1, 46, 48), FormatInteger(level, 3)) << level;
  }
}

// The days on either side and the same day in the neighbouring months give no greeting. Two years
// with different weekdays share one golden, so neither changes the line.
TEST(ShowGreeting, OnlyOnTwentyThirdSeptember) {
  const struct {
    ClockDate date;
    const char* golden;
  } cases[] = {
      {{1997, 9, 23, 2}, "greeting_23_september"},
      {{2099, 9, 23, 3}, "greeting_23_september"},
      {{1997, 9, 22, 1}, "greeting_none"},
      {{1997, 9, 24, 3}, "greeting_none"},
      {{1997, 10, 23, 4}, "greeting_none"},
      {{1997, 8, 23, 6}, "greeting_none"},
  };
  for (const auto& c : cases) {
    TestConsole console(4);
    FakeDosServices dos;
    dos.date = c.date;
    const ProgramState state = StateWithLevel(5);
    ShowBanner(state, console);
    ShowGreeting(console, dos);
    EXPECT_TRUE(MatchesGolden(console.Screen(), c.golden, 1, 3)) << c.date.day << "/" << c.date.month;
    EXPECT_EQ(console.Screen().Attribute(), 0x07);
  }
}

// The clock is set to the very day that greets, so only todayCanBe can hold the greeting back.
TEST(ShowGreeting, NeitherShownNorTheDateReadWhenTheHostSaysItCannotBeThatDay) {
  TestConsole console(4);
  FakeDosServices dos;
  dos.date = {2026, 9, 23, 3};
  dos.todayCanBe = false;
  ShowBanner(StateWithLevel(5), console);
  ShowGreeting(console, dos);
  EXPECT_TRUE(MatchesGolden(console.Screen(), "greeting_none", 1, 3));
  EXPECT_TRUE(dos.calls.empty());
}

// 10 blanks, 59 characters and 10 blanks make 79; the eleventh blank behind is column 80, which
// the greeting leaves alone.
TEST(ShowGreeting, IsSeventyNineColumnsCentred) {
  TestConsole console(2);
  FakeDosServices dos;
  dos.date = {2026, 9, 23, 3};
  ShowGreeting(console, dos);
  const Text row = console.Screen().RowText(1);
  EXPECT_EQ(row.substr(0, 10), Text(10, ' '));
  // The literal is split after \x82 because the "a" that follows would be read as another hex
  // digit.
  EXPECT_EQ(row.substr(10, 59), "Eh, c'est l'anniversaire de mon Cr\x82" "ateur aujourd'hui :-))))");
  EXPECT_EQ(row.substr(69), Text(11, ' '));
  for (int col = 1; col <= 79; ++col) EXPECT_EQ(console.Screen().At(col, 1).attribute, 0x8A) << col;
  EXPECT_EQ(console.Screen().At(80, 1).attribute, 0x07);
}

}  // namespace
}  // namespace tarvole::testing
