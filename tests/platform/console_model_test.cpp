// The screen model's DOS semantics: colours, control bytes, wrapping, scrolling,
// cursor moves, clearing, saving.
#include <gtest/gtest.h>

#include "fakes/TestConsole.h"
#include "support/GoldenScreen.h"

namespace tarvole::testing {
namespace {

// One call of one setter and the attribute it must leave. The low four bits hold the text colour,
// bits 4 to 6 the background and bit 7 the blink. Text colour 16 on 0x17 keeps background 1, takes
// 16 mod 16 = 0 and sets the blink: 0x90. A text colour up to 15 clears the blink, so 7 on 0x8A
// gives 0x07. A background is taken mod 8 and leaves the blink alone, so 15 on 0x8A gives 0xFA.
struct ColourCase {
  std::uint8_t startAttribute;
  bool text;  // SetTextColour, else SetBackgroundColour
  std::uint8_t colour;
  std::uint8_t expected;
};

TEST(ConsoleColours, TextAndBackgroundRules) {
  const ColourCase cases[] = {
      {0x07, true, 0, 0x00},    {0x07, true, 15, 0x0F},  {0x17, true, 12, 0x1C},  // background kept
      {0x17, true, 16, 0x90},   {0x07, true, 138, 0x8A}, {0x17, true, 255, 0x9F},  // above 15 blinks, mod 16
      {0x8A, true, 7, 0x07},    {0x07, false, 1, 0x17},  {0x07, false, 9, 0x17},   // 9 gives 1
      {0x8A, false, 15, 0xFA},  {0x1F, false, 0, 0x0F},  {0x4E, false, 8, 0x0E},
  };
  for (const auto& c : cases) {
    // A new console for each case, so no colour carries over from the one before.
    TestConsole console(25, c.startAttribute);
    if (c.text) {
      console.SetTextColour(c.colour);
    } else {
      console.SetBackgroundColour(c.colour);
    }
    EXPECT_EQ(console.Screen().Attribute(), c.expected)
        << "start " << int(c.startAttribute) << (c.text ? " text " : " background ") << int(c.colour);
  }
}

TEST(ConsoleColours, StartupAttributeIsTheCellUnderTheCursorWithoutBlink) {
  TestConsole console(25, 0x07);
  console.SetTextColour(0x8E);
  console.SetBackgroundColour(2);
  console.WriteChar('x');
  // Writing left the cursor on column 2, whose cell still has the old colours. It must go back to
  // the 'x', written in 0xAE (blink, background 2, text 14); without bit 7 that is 0x2E.
  console.MoveCursorTo(1, 1);
  console.Screen().TakeStartupAttribute();
  EXPECT_EQ(console.Screen().StartupAttribute(), 0x2E);
  // Moves the current attribute away from 0x2E, so the restore has something to undo.
  console.SetTextColour(3);
  console.RestoreStartupAttribute();
  EXPECT_EQ(console.Screen().Attribute(), 0x2E);
}

TEST(ConsoleWriting, ControlBytesAndGlyphs) {
  TestConsole console;
  console.SetTextColour(14);
  // The literal is split because "\x07c" would read as a single hex escape. Three of the four
  // bytes take a cell, which puts the cursor on column 4.
  console.WriteText(std::string("ab\x07" "c", 4));  // bell: no cell, one event
  EXPECT_EQ(console.CursorColumn(), 4);
  EXPECT_EQ(console.EventsOf(ConsoleEvent::Bell).size(), 1u);
  // From column 4 back to column 2, so the Z replaces the b and the c stays.
  console.WriteText("\x08\x08Z");  // two columns back, then overwrite
  EXPECT_EQ(RowGlyphs(console.Screen(), 1), "aZc");
  console.MoveCursorTo(1, 2);
  console.WriteChar(0x08);  // none at column 1
  EXPECT_EQ(console.CursorColumn(), 1);
  console.WriteText("xyz\r");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 2);
  console.WriteText("\n");  // next row, same column
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(console.CursorColumn(), 1);
  // The length is given because the text begins with a zero byte, where a plain C string would
  // end. That byte takes a cell like any glyph: it shows as a blank but is stored as 0.
  console.WriteText(std::string("\x00\x1E\x1F\xFE\xC9", 5));
  EXPECT_EQ(RowGlyphs(console.Screen(), 3), " ▲▼■╔");
  EXPECT_EQ(console.Screen().At(1, 3).character, 0x00);
  EXPECT_EQ(console.Screen().At(1, 3).attribute, 0x0E);
}

TEST(ConsoleWriting, PastColumnEightyContinuesOnTheNextRow) {
  TestConsole console;
  // The a lands on column 79, the b on 80 and the c on column 1 of row 5.
  console.MoveCursorTo(79, 4);
  console.WriteText("abc");
  EXPECT_EQ(console.Screen().At(80, 4).character, 'b');
  EXPECT_EQ(console.Screen().At(1, 5).character, 'c');
  EXPECT_EQ(console.CursorColumn(), 2);
  EXPECT_EQ(console.CursorRow(), 5);
}

TEST(ConsoleWriting, BelowTheLastRowScrollsAndFillsWithTheCurrentAttribute) {
  TestConsole console(3, 0x07);
  console.WriteText("one");
  console.WriteLineEnd();
  console.WriteText("two");
  console.WriteLineEnd();
  console.WriteText("three");
  // Set after the text and just before the scroll, so only the row that comes in takes 0x17.
  console.SetBackgroundColour(1);
  console.WriteLineEnd();  // scrolls
  EXPECT_EQ(RowGlyphs(console.Screen(), 1), "two");
  EXPECT_EQ(RowGlyphs(console.Screen(), 2), "three");
  EXPECT_EQ(RowGlyphs(console.Screen(), 3), "");
  EXPECT_EQ(console.Screen().At(40, 3).attribute, 0x17);
  EXPECT_EQ(console.CursorRow(), 3);
  // The wrap happens as soon as column 80 is filled, not at the next character, so the '!' has
  // already moved up to row 2.
  console.MoveCursorTo(80, 3);
  console.WriteChar('!');  // past column 80 on the last row scrolls too
  EXPECT_EQ(console.Screen().At(80, 2).character, '!');
  console.WriteChar('\n');
  // One scroll each for the line end, the wrap after '!' and the line feed on the last row.
  EXPECT_EQ(console.Screen().ScrollCount(), 3u);
}

TEST(ConsoleCursor, MovesOffTheScreenAreIgnored) {
  TestConsole console;
  console.MoveCursorTo(10, 5);
  // A move with one bad coordinate is dropped whole: (81, 5) neither stops at column 80 nor
  // changes the row.
  for (const auto& [c, r] : std::vector<std::pair<int, int>>{{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}}) {
    console.MoveCursorTo(c, r);
    EXPECT_EQ(console.CursorColumn(), 10);
    EXPECT_EQ(console.CursorRow(), 5);
  }
  console.MoveCursorTo(80, 25);
  EXPECT_EQ(console.CursorColumn(), 80);
  EXPECT_EQ(console.CursorRow(), 25);
}

TEST(ConsoleScreen, ClearFillsWithTheCurrentAttributeAndHomes) {
  TestConsole console;
  console.WriteText("junk");
  console.SetBackgroundColour(4);
  console.SetTextColour(14);
  console.MoveCursorTo(30, 20);
  console.ClearScreen();
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 1);
  for (const auto& [c, r] : std::vector<std::pair<int, int>>{{1, 1}, {80, 25}, {40, 12}}) {
    // Background 4 and text 14 make 0x4E, also where "junk" stood in other colours.
    EXPECT_EQ(console.Screen().At(c, r), (Cell{' ', 0x4E}));
  }
}

TEST(ConsoleScreen, SaveAndRestoreCopyCellsNotTheCursor) {
  TestConsole console;
  console.SetTextColour(12);
  console.WriteText("saved");
  console.MoveCursorTo(80, 25);
  console.WriteChar('z');  // scrolls once
  ScreenSaveArea area{};
  console.SaveTextScreen(area);
  // Two bytes a cell, character then attribute, row by row from zero. The scroll took the z to
  // column 80 of row 24, so its cell is 23 * 80 + 79 = 1919 and its bytes are 3838 and 3839.
  EXPECT_EQ(area[2 * (23 * 80 + 79)], 'z');
  EXPECT_EQ(area[2 * (23 * 80 + 79) + 1], 0x0C);
  console.ClearScreen();
  console.MoveCursorTo(7, 7);
  console.RestoreTextScreen(area);
  EXPECT_EQ(console.Screen().At(80, 24).character, 'z');
  EXPECT_EQ(console.CursorColumn(), 7);
  EXPECT_EQ(console.CursorRow(), 7);
}

// Which cells the program wrote is the model's to know: a blank written in the
// start-up colours is the program's, a blank only cleared or scrolled in is not.
TEST(ConsoleScreen, KnowsWrittenCellsFromClearedScrolledAndUntouchedOnes) {
  TestConsole console(3, 0x07);
  const TextScreen& screen = console.Screen();
  EXPECT_FALSE(screen.Written(1, 1));
  EXPECT_TRUE(screen.KeepsStartupLook(1, 1));
  console.WriteText("a  ");  // two written blanks in the start-up colours
  EXPECT_TRUE(screen.Written(1, 1));
  EXPECT_TRUE(screen.Written(3, 1));
  EXPECT_FALSE(screen.KeepsStartupLook(3, 1));
  EXPECT_FALSE(screen.Written(4, 1));
  console.WriteText(std::string("\x07\x08\r", 3));  // bell, back, return: nothing written
  EXPECT_FALSE(screen.Written(4, 1));

  // The row written here moves up to row 2 at the line end below, and its marks are looked for
  // there.
  console.MoveCursorTo(1, 3);
  console.WriteText("bottom");
  console.SetBackgroundColour(1);
  console.WriteLineEnd();  // scrolls: the rows move with their marks
  EXPECT_TRUE(screen.Written(6, 2));
  EXPECT_FALSE(screen.Written(1, 3));
  EXPECT_FALSE(screen.KeepsStartupLook(1, 3)) << "scrolled in blue: the program's colour";
  // Back to 0x07, the start-up attribute; otherwise the clear would fill with blue and no cell
  // would keep the start-up look.
  console.SetBackgroundColour(0);

  console.ClearScreen();
  for (const auto& [c, r] : std::vector<std::pair<int, int>>{{1, 1}, {6, 2}, {80, 3}}) {
    EXPECT_FALSE(screen.Written(c, r));
    EXPECT_TRUE(screen.KeepsStartupLook(c, r));
  }
  // Unwritten and start-up look are separate questions: a cell cleared in another colour is
  // neither written nor in the start-up look.
  console.SetBackgroundColour(4);
  console.ClearScreen();
  EXPECT_FALSE(screen.Written(1, 1));
  EXPECT_FALSE(screen.KeepsStartupLook(1, 1)) << "cleared in red";
}

TEST(ConsoleScreen, SaveAndRestoreKeepWhichCellsWereWritten) {
  TestConsole console(25, 0x07);
  console.MoveCursorTo(1, 5);
  // These blanks have the same character and colours as the untouched cells around them, so only
  // the written marks can tell them apart.
  console.WriteText("   ");
  ScreenSaveArea area{};
  console.SaveTextScreen(area);
  console.ClearScreen();
  // One short of the full 2000 cells: filling the last one would wrap and scroll the screen.
  console.WriteText(Repeat('#', 80 * 25 - 1));
  console.RestoreTextScreen(area);
  EXPECT_TRUE(console.Screen().Written(3, 5));
  EXPECT_FALSE(console.Screen().Written(4, 5));
  EXPECT_FALSE(console.Screen().Written(1, 1));
}

// The live monitor's screen holds still: what goes below the bottom row adds
// rows out of sight instead of scrolling the rows on the screen away.
TEST(ConsoleScreen, WithoutScrollingTheScreenGrowsBelowItsBottomRow) {
  TestConsole console(3, 0x07);
  // Must come before the writing: with scrolling on, the third line end would already push "one"
  // off the screen.
  console.SetScrolling(false);
  for (const char* line : {"one", "two", "three", "four"}) {
    console.WriteText(line);
    console.WriteLineEnd();
  }
  EXPECT_EQ(console.Screen().ScrollCount(), 0u);
  // The line ends after "three" and "four" each add a row to the first three.
  EXPECT_EQ(console.Screen().Rows(), 5);
  EXPECT_EQ(RowGlyphs(console.Screen(), 1), "one");
  EXPECT_EQ(RowGlyphs(console.Screen(), 4), "four");
  EXPECT_EQ(console.CursorRow(), 5);
  console.MoveCursorTo(1, 5);
  EXPECT_EQ(console.CursorRow(), 5) << "rows below the terminal are rows like any other";
  // A terminal that shrinks leaves them all; one that grows adds blank rows.
  console.Screen().Resize(2);
  EXPECT_EQ(console.Screen().Rows(), 5);
  console.Screen().Resize(8);
  EXPECT_EQ(console.Screen().Rows(), 8);
  EXPECT_FALSE(console.Screen().Written(1, 8));
  EXPECT_TRUE(console.Screen().KeepsStartupLook(1, 8));
}

TEST(ConsoleCursor, ShapeBitFiveHides) {
  TestConsole console;
  console.SetCursorShape(0x20, 0x00);
  EXPECT_FALSE(console.CursorVisible());
  // Without 0x20 in the first byte the cursor shows again, so hiding lasts only until the next
  // shape.
  console.SetCursorShape(0x0C, 0x0D);
  EXPECT_TRUE(console.CursorVisible());
}

TEST(ConsoleLights, SetAndClearLockFlags) {
  TestConsole console;
  console.SetLockFlags(0x40);
  console.SetLockFlags(0x20);
  console.ClearLockFlags(0x40);
  EXPECT_EQ(console.LockFlags(), 0x20);
  // Each event carries all the flags after the call, not the argument: 0x40, then 0x40 with 0x20 =
  // 0x60, then 0x20 once 0x40 is cleared.
  const auto events = console.EventsOf(ConsoleEvent::LockFlags);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].value, 0x40);
  EXPECT_EQ(events[1].value, 0x60);
  EXPECT_EQ(events[2].value, 0x20);
}

}  // namespace
}  // namespace tarvole::testing
