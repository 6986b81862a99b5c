// The help page: its 25 rows and colours, the frame, the light chase and the
// screen given back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "platform/Cp437.h"
#include "screen/HelpScreen.h"
#include "support/GoldenScreen.h"

namespace tarvole::testing {
namespace {

constexpr std::uint8_t kCaps = 0x40, kNum = 0x20, kScroll = 0x10;

// Keeps a copy of the screen as it stood at the first key test, which for the
// help page is the drawn page, before the saved screen comes back.
class SnapshotConsole : public TestConsole {
 public:
  using TestConsole::TestConsole;
  bool IsKeyWaiting() override {
    if (!pageAtFirstKeyTest) pageAtFirstKeyTest = RenderScreen(Screen());
    return TestConsole::IsKeyWaiting();
  }
  std::optional<std::string> pageAtFirstKeyTest;
};

// Something to give back: a prompt, a line of output and a coloured block.
void FillWithPreviousSession(Console& console) {
  console.WriteText("$ ls");
  console.WriteLineEnd();
  console.SetTextColour(10);
  console.WriteText("notes.txt  photos");
  console.MoveCursorTo(70, 24);
  console.SetTextColour(0x8C);
  console.SetBackgroundColour(4);
  console.WriteText("bloc final");
  console.RestoreStartupAttribute();
  console.MoveCursorTo(3, 3);
}

TEST(HelpScreen, PageMatchesGoldenScreenCellByCell) {
  TestConsole console;
  console.SetInteractive(false);  // the page stays on the screen
  ProgramState state{};
  ShowHelp(state, console);
  EXPECT_TRUE(MatchesGolden(console.Screen(), "help_page"));
}

TEST(HelpScreen, InteractivePageIsTheSamePageAndHoldsStillUntilTheKey) {
  SnapshotConsole console;
  console.PressKeyAt(0);
  ProgramState state{};
  ShowHelp(state, console);
  ASSERT_TRUE(console.pageAtFirstKeyTest.has_value());
  TestConsole reference;
  reference.SetInteractive(false);
  ProgramState referenceState{};
  ShowHelp(referenceState, reference);
  EXPECT_EQ(*console.pageAtFirstKeyTest, RenderScreen(reference.Screen()));
}

TEST(HelpScreen, FrameIsClosedInColumn79OnEveryRowAndThePageNeverScrolls) {
  TestConsole console;
  console.SetInteractive(false);
  ProgramState state{};
  FillWithPreviousSession(console);
  ShowHelp(state, console);
  const TextScreen& screen = console.Screen();
  EXPECT_EQ(screen.ScrollCount(), 0u);
  // Cursor after the bottom border: the last row has no line end.
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 25);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const bool border = row == 1 || row == 3 || row == 14 || row == 18 || row == 25;
    const std::uint8_t left = row == 1 ? 0xC9 : row == 25 ? 0xC8 : border ? 0xC7 : 0xBA;
    const std::uint8_t right = row == 1 ? 0xBB : row == 25 ? 0xBC : border ? 0xB6 : 0xBA;
    EXPECT_EQ(screen.At(1, row).character, left);
    EXPECT_EQ(screen.At(79, row).character, right);
    EXPECT_EQ(screen.At(1, row).attribute, 0x08);
    EXPECT_EQ(screen.At(79, row).attribute, 0x08);
    EXPECT_EQ(screen.At(80, row), (Cell{' ', 0x07}));
  }
}

// On a terminal every written cell is sent in its own colours and every other
// one keeps the terminal's: the page's gaps are written, so the page is one
// solid block on any theme, and column 80 stays outside it.
TEST(HelpScreen, EveryCellOfThePageIsWrittenAndColumn80IsLeftAlone) {
  for (const int rows : {24, 25, 30}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    TestConsole console(rows);
    console.SetInteractive(false);
    ProgramState state{};
    ShowHelp(state, console);
    const int pageRows = rows == 24 ? 24 : 25;
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inside = row <= pageRows && column <= 79;
        ASSERT_EQ(console.Screen().Written(column, row), inside) << column << "," << row;
      }
    }
  }
}

// 24 rows, the default of many terminals: the page is the 25-row page less the
// separator between the host-drive paragraph and the colour key, frame closed
// on the last row. Taller terminals get the page as it is; shorter ones its top.
TEST(HelpScreen, On24RowsThePageDropsTheSeparatorAboveTheColourKey) {
  const auto page = [](int rows) {
    TestConsole console(rows);
    console.SetInteractive(false);
    ProgramState state{};
    ShowHelp(state, console);
    std::vector<std::string> lines;
    for (int row = 1; row <= console.Screen().Rows(); ++row) lines.push_back(RowGlyphs(console.Screen(), row));
    return std::pair{lines, console.Screen().ScrollCount()};
  };
  const auto [full, fullScrolls] = page(25);
  const auto [short24, scrolls24] = page(24);
  ASSERT_EQ(short24.size(), 24u);
  std::vector<std::string> expected = full;
  ASSERT_EQ(expected[17].rfind("╟", 0), 0u);
  expected.erase(expected.begin() + 17);
  EXPECT_EQ(short24, expected);
  EXPECT_EQ(short24[23].rfind("╚", 0), 0u);
  EXPECT_EQ(scrolls24, 0u);
  EXPECT_EQ(page(30).first[24], full[24]);
  const auto [cut, cutScrolls] = page(23);
  EXPECT_EQ(std::vector<std::string>(cut.begin(), cut.begin() + 23),
            std::vector<std::string>(full.begin(), full.begin() + 23));
  EXPECT_EQ(cutScrolls, 0u);
}

TEST(HelpScreen, PageTakesTheBackgroundOfTheStartupAttribute) {
  TestConsole console(25, 0x1E);
  console.SetInteractive(false);
  ProgramState state{};
  ShowHelp(state, console);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console.Screen().At(column, row).attribute >> 4, 1) << column << "," << row;
    }
  }
  EXPECT_EQ(RowColours(console.Screen(), 2, 2, 5), "EEEE");
  EXPECT_EQ(console.Screen().Attribute(), 0x1E);
}

TEST(HelpScreen, AfterTheKeyThePreviousScreenComesBackAndTheRunCanEnd) {
  TestConsole console;
  ProgramState state{};
  FillWithPreviousSession(console);
  const std::string before = RenderScreen(console.Screen());
  console.PressKeyAt(0);
  console.PressKeyAt(0);  // a second keystroke typed ahead is dropped too
  ShowHelp(state, console);

  EXPECT_EQ(RenderScreen(console.Screen()), before);
  // The cursor position is not part of the saved screen.
  EXPECT_EQ(console.CursorColumn(), 80);
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_EQ(console.Screen().Attribute(), 0x07);
  EXPECT_FALSE(console.IsKeyWaiting());

  // Save, chase, flush, restore, cursor shown: in that order.
  std::vector<ConsoleEvent::Kind> order;
  for (const auto& e : console.Events()) {
    if (e.kind == ConsoleEvent::Save || e.kind == ConsoleEvent::Flush || e.kind == ConsoleEvent::Restore ||
        e.kind == ConsoleEvent::CursorShape) {
      order.push_back(e.kind);
    }
  }
  EXPECT_EQ(order, (std::vector<ConsoleEvent::Kind>{ConsoleEvent::Save, ConsoleEvent::Flush, ConsoleEvent::Restore,
                                                    ConsoleEvent::CursorShape}));
}

TEST(HelpScreen, RestoresTheStartupAttributeAfterDrawingInOtherColours) {
  TestConsole console(25, 0x30);
  console.PressKeyAt(0);
  console.SetTextColour(0x8E);  // whatever the run had set before the help
  ProgramState state{};
  ShowHelp(state, console);
  EXPECT_EQ(console.Screen().Attribute(), 0x30);
}

TEST(HelpScreen, WithoutAnyoneWatchingThePageStaysWithNoChaseAndNoWait) {
  TestConsole console;
  console.SetInteractive(false);
  console.SetLockFlagsDirectly(kCaps);
  ProgramState state{};
  ShowHelp(state, console);
  EXPECT_TRUE(console.EventsOf(ConsoleEvent::KeyTest).empty());
  EXPECT_TRUE(console.EventsOf(ConsoleEvent::Pause).empty());
  EXPECT_TRUE(console.EventsOf(ConsoleEvent::LockFlags).empty());
  EXPECT_TRUE(console.EventsOf(ConsoleEvent::Restore).empty());
  EXPECT_EQ(console.LockFlags(), kCaps);
  EXPECT_EQ(RowGlyphs(console.Screen(), 2).rfind("║ (c) * T A R V O L E * v5.37 «", 0), 0u);
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_EQ(console.Screen().Attribute(), 0x07);
}

// Asked for on the command line, the page comes before anything else of the run
// and, after the key, the screen is the one the program started on.
TEST(HelpScreen, HelpRequestShowsThePageBeforeAnythingElseAndEndsTheRunWithZero) {
  for (const char* commandLine : {"/?", "/D -?", "--help", "x? /R"}) {
    SCOPED_TRACE(commandLine);
    SnapshotConsole console;
    FillWithPreviousSession(console);
    const std::string before = RenderScreen(console.Screen());
    console.PressKeyAt(0);
    FakeDosServices dos;
    dos.AddDrive('C', 50'000'000, 100'000'000, "DISQUE");
    FakeDosMachine machine;
    Platform platform{console, dos, machine};
    static ProgramState state;
    state = ProgramState{};
    EXPECT_EQ(RunProgram(state, platform, commandLine), 0);
    ASSERT_TRUE(console.pageAtFirstKeyTest.has_value());
    EXPECT_NE(console.pageAtFirstKeyTest->find("T A R V O L E"), std::string::npos);
    EXPECT_EQ(RenderScreen(console.Screen()), before);
    EXPECT_TRUE(dos.calls.empty());
    EXPECT_TRUE(console.CursorVisible());
    EXPECT_EQ(console.LockFlags(), kNum);
    EXPECT_FALSE(console.IsKeyWaiting());
  }
}

// One light at a time, Caps, Num, Scroll, 100 ms each; the key is looked for after
// each full cycle, a key cuts the pause it comes in short (the rest of the cycle
// then runs without waiting), and the chase leaves only Num Lock on, other flag
// bits kept.
TEST(BlinkKeyboardLeds, ChasesTheLightsUntilAKeyWaitsThenLeavesNumLockOn) {
  struct Case {
    const char* name;
    std::int64_t keyAtMs;
    std::uint8_t flagsBefore;
    int cycles;
    std::uint8_t flagsAfter;
  };
  const Case cases[] = {
      {"key typed before the page", 0, kCaps, 1, kNum},
      {"key during the first cycle", 150, kCaps | kScroll, 1, kNum},
      {"key just after the first test", 301, 0x00, 2, kNum},
      {"key in the third cycle", 700, kNum, 3, kNum},
      {"key at the third cycle's first light", 650, kNum, 3, kNum},
      {"insert and shift bits kept", 0, 0x80 | 0x02 | kCaps, 1, 0x80 | 0x02 | kNum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestConsole console;
    console.SetLockFlagsDirectly(c.flagsBefore);
    console.PressKeyAt(c.keyAtMs);
    BlinkKeyboardLeds(console);

    // The flags byte as the lights change it: OR, then AND NOT, on whatever was
    // set; each pause ends after 100 ms or when the key comes, if sooner.
    int flags = c.flagsBefore;
    std::vector<int> expectedLights;
    std::vector<std::int64_t> expectedLightTimes, expectedTests;
    std::int64_t t = 0;
    for (int cycle = 0; cycle < c.cycles; ++cycle) {
      for (const std::uint8_t light : {kCaps, kNum, kScroll}) {
        flags |= light;
        expectedLights.push_back(flags);
        expectedLightTimes.push_back(t);
        if (c.keyAtMs > t) t = std::min(t + 100, c.keyAtMs);
        flags &= ~light;
        expectedLights.push_back(flags);
        expectedLightTimes.push_back(t);
      }
      expectedTests.push_back(t);
    }
    expectedLights.push_back(c.flagsAfter);
    expectedLightTimes.push_back(t);
    EXPECT_EQ(t, std::max<std::int64_t>(c.keyAtMs, 0)) << "the chase ends when the key comes";

    std::vector<int> lights;
    std::vector<std::int64_t> lightTimes;
    for (const auto& e : console.EventsOf(ConsoleEvent::LockFlags)) {
      lights.push_back(e.value);
      lightTimes.push_back(e.atMs);
    }
    EXPECT_EQ(lights, expectedLights);
    EXPECT_EQ(lightTimes, expectedLightTimes);

    const auto tests = console.EventsOf(ConsoleEvent::KeyTest);
    ASSERT_EQ(tests.size(), static_cast<std::size_t>(c.cycles));
    for (int i = 0; i < c.cycles; ++i) {
      EXPECT_EQ(tests[static_cast<std::size_t>(i)].atMs, expectedTests[static_cast<std::size_t>(i)]);
      EXPECT_EQ(tests[static_cast<std::size_t>(i)].value, i + 1 == c.cycles ? 1 : 0);
    }
    for (const auto& e : console.EventsOf(ConsoleEvent::Pause)) EXPECT_EQ(e.value, 100);
    EXPECT_EQ(console.LockFlags(), c.flagsAfter);
    // The key stays for the caller to drop.
    EXPECT_TRUE(console.IsKeyWaiting());
  }
}

}  // namespace
}  // namespace tarvole::testing
