// The live monitor on the fake platform: what each pass draws and where, the
// pulsing title, the status line and its elapsed time, the trend arrows, and the
// way out by a key.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/LiveMonitor.h"
#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "platform/Cp437.h"
#include "screen/Banner.h"
#include "screen/DriveTable.h"
#include "support/GoldenScreen.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

constexpr int kPassPauseMs = 200;
const Text kStatusStart = " Manger une cl\x82";

// Each pass ends with its 200 ms pause: the console keeps the screen of every
// pass there and lets a test change the drives before the next one.
class MonitorConsole : public TestConsole {
 public:
  using TestConsole::TestConsole;
  void PauseMs(int milliseconds) override {
    TestConsole::PauseMs(milliseconds);
    if (milliseconds != kPassPauseMs) return;
    passes.push_back(RenderScreen(Screen()));
    statusRows.push_back(FindStatusRow());
    if (afterPass) afterPass(static_cast<int>(passes.size()));
  }
  int FindStatusRow() const {
    for (int row = 1; row <= Screen().Rows(); ++row) {
      if (Screen().RowText(row).rfind(kStatusStart, 0) == 0) return row;
    }
    return 0;
  }
  std::vector<std::string> passes;
  std::vector<int> statusRows;
  std::function<void(int pass)> afterPass;
};

struct Monitor {
  explicit Monitor(int rows = 40) : console(rows) {
    SetDefaultOptions(state);
    state.options.liveMonitor = true;
    dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
    dos.AddDrive('D', 120'000'000, 500'000'000, "DONNEES");
  }
  // Runs until the key that waits after `passes` passes.
  void Run(int passes) {
    console.PressKeyAfterTests(passes);
    RunLiveMonitor(state, console, dos);
  }
  MonitorConsole console;
  FakeDosServices dos;
  ProgramState state{};
};

// The cleared screen with the banner on it: what the monitor starts from.
std::string BannerScreen(const ProgramState& state, int rows) {
  TestConsole reference(rows);
  reference.ClearScreen();
  ShowBanner(state, reference);
  return RenderScreen(reference.Screen());
}

// The hh∙mm∙ss of the status line, which starts in column 44.
std::string ElapsedText(const TextScreen& screen, int statusRow) {
  return Cp437ToUtf8(screen.RowText(statusRow).substr(43, 8));
}

void FillScreen(Console& console, std::uint8_t attribute) {
  console.Screen().SetAttribute(attribute);
  for (int row = 1; row <= console.Screen().Rows(); ++row) {
    console.MoveCursorTo(1, row);
    console.WriteText(Text(79, 'X'));
  }
  console.MoveCursorTo(1, console.Screen().Rows() / 2);
}

TEST(LiveMonitor, KeyAlreadyWaitingLeavesOnlyTheClearedScreenAndTheBanner) {
  Monitor m;
  FillScreen(m.console, 0x8A);  // e.g. the blinking greeting and the wait message
  m.console.SetTextColour(7);
  m.console.SetBackgroundColour(0);
  m.console.PressKeyAt(0);
  m.console.PressKeyAt(0);
  RunLiveMonitor(m.state, m.console, m.dos);

  EXPECT_EQ(RenderScreen(m.console.Screen()), BannerScreen(m.state, 40));
  EXPECT_TRUE(m.console.passes.empty());
  EXPECT_TRUE(m.console.EventsOf(ConsoleEvent::Pause).empty());
  for (const auto& call : m.dos.calls) EXPECT_NE(call.rfind("Query", 0), 0u) << call;
  EXPECT_FALSE(m.console.CursorVisible());  // the survey run shows it again
  ASSERT_FALSE(m.console.Events().empty());
  EXPECT_EQ(m.console.Events().back().kind, ConsoleEvent::Flush);
  EXPECT_FALSE(m.console.IsKeyWaiting());
}

// Each pass is said to the host, as one of several, so that a drive slow to
// answer is shown at a later pass rather than waited for; unwatched, the one
// pass drawn waits for every drive.
TEST(LiveMonitor, SaysWhereEachPassBeginsAndEnds) {
  Monitor m;
  m.Run(3);
  std::vector<std::string> words;
  for (const auto& call : m.dos.calls) {
    if (call.find("SurveyPass") != std::string::npos || call.rfind("QueryFreeBytes 3", 0) == 0) words.push_back(call);
  }
  const std::vector<std::string> expected{
      "BeginSurveyPass Repeating", "QueryFreeBytes 3", "EndSurveyPass",
      "BeginSurveyPass Repeating", "QueryFreeBytes 3", "EndSurveyPass",
      "BeginSurveyPass Repeating", "QueryFreeBytes 3", "EndSurveyPass"};
  EXPECT_EQ(words, expected);

  Monitor unwatched;
  unwatched.console.SetInteractive(false);
  RunLiveMonitor(unwatched.state, unwatched.console, unwatched.dos);
  EXPECT_EQ(unwatched.dos.calls.front(), "BeginSurveyPass Once");
  EXPECT_EQ(unwatched.dos.calls.back(), "EndSurveyPass");
}

TEST(LiveMonitor, TitlePulsesOverTheBannerNameLightGreyDarkGreyLightGreyWhite) {
  Monitor m;
  m.Run(9);
  ASSERT_EQ(m.console.passes.size(), 9u);
  const std::uint8_t expected[] = {7, 8, 7, 15, 7, 8, 7, 15, 7};
  TestConsole banner(40);
  banner.ClearScreen();
  ShowBanner(m.state, banner);
  // The last screen shows the ninth pass's title cell by cell.
  const TextScreen& screen = m.console.Screen();
  for (int column = 1; column <= 80; ++column) {
    const Cell& cell = screen.At(column, 1);
    if (column >= 16 && column <= 22) {
      EXPECT_EQ(cell.character, static_cast<std::uint8_t>("Tarvole"[column - 16]));
      EXPECT_EQ(cell.attribute, 0x10 | expected[8]) << column;
    } else {
      EXPECT_EQ(cell, banner.Screen().At(column, 1)) << column;
    }
  }
  // Each pass's title colour, read from its own screen's colour row.
  for (std::size_t pass = 0; pass < 9; ++pass) {
    const std::string& r = m.console.passes[pass];
    const std::size_t colours = r.find("A|") + 2;
    const char hex = "0123456789ABCDEF"[expected[pass]];
    EXPECT_EQ(r.substr(colours + 15, 7), std::string(7, hex)) << "pass " << pass + 1;
  }
}

// With /D the date line closes the table and the status line comes under it.
TEST(LiveMonitor, EachPassDrawsTheTableFromRow2ThenStatusLineBlankLineAndPause) {
  for (const bool withDate : {false, true}) {
    SCOPED_TRACE(withDate ? "with /D" : "without /D");
    Monitor m;
    m.state.options.showDateTime = withDate;
    m.Run(3);

    // The same survey and table drawn alone from row 2 of a cleared screen.
    MonitorConsole reference(40);
    ProgramState referenceState{};
    SetDefaultOptions(referenceState);
    referenceState.options.liveMonitor = true;
    referenceState.options.showDateTime = withDate;
    reference.MoveCursorTo(1, 2);
    RenderDriveTable(referenceState, SurveyTable(referenceState, m.dos), reference, m.dos);
    const int statusRow = reference.CursorRow();

    ASSERT_EQ(m.console.statusRows, (std::vector<int>{statusRow, statusRow, statusRow}));
    // First pass: rows 2 on are, cell by cell, the table drawn alone.
    EXPECT_NE(m.console.passes.front().find(RenderScreen(reference.Screen(), 2, statusRow - 1)), std::string::npos);

    const TextScreen& screen = m.console.Screen();
    // The status line, then 79 blanks light grey on black, then the cursor below.
    EXPECT_EQ(screen.At(1, statusRow).attribute >> 4, 1);
    for (int column = 1; column <= 79; ++column) {
      EXPECT_EQ(screen.At(column, statusRow + 1), (Cell{' ', 0x07})) << column;
    }
    EXPECT_EQ(screen.CursorRow(), statusRow + 2);
    EXPECT_EQ(screen.CursorColumn(), 1);
    EXPECT_EQ(RowGlyphs(screen, statusRow + 2), "");

    // Key test before each pass, one 200 ms pause after it, the flush at the end.
    std::vector<std::pair<ConsoleEvent::Kind, int>> flow;
    for (const auto& e : m.console.Events()) {
      if (e.kind == ConsoleEvent::KeyTest || e.kind == ConsoleEvent::Pause || e.kind == ConsoleEvent::Flush) {
        flow.emplace_back(e.kind, e.value);
      }
    }
    using K = ConsoleEvent;
    EXPECT_EQ(flow, (std::vector<std::pair<ConsoleEvent::Kind, int>>{{K::KeyTest, 0},
                                                                     {K::Pause, 200},
                                                                     {K::KeyTest, 0},
                                                                     {K::Pause, 200},
                                                                     {K::KeyTest, 0},
                                                                     {K::Pause, 200},
                                                                     {K::KeyTest, 1},
                                                                     {K::Flush, 0}}));
    EXPECT_FALSE(m.console.IsKeyWaiting());
  }
}

// The status line piece by piece: texts, colours, the blue band and its length.
TEST(LiveMonitor, StatusLinePiecesColoursAndLength) {
  struct Case {
    LiveMonitorState monitor;
    std::int32_t percent;
    const char* elapsed;
    const char* percentText;
  };
  LiveMonitorState hundredHours;
  hundredHours.elapsedHours = 100;
  hundredHours.elapsedMinutes = 7;
  hundredHours.elapsedSeconds = 59;
  LiveMonitorState someTime;
  someTime.elapsedHours = 1;
  someTime.elapsedMinutes = 23;
  someTime.elapsedSeconds = 4;
  const Case cases[] = {
      {LiveMonitorState{}, 42, "00∙00∙00", "42"},
      {someTime, 7, "01∙23∙04", "7"},
      {hundredHours, 0, "100∙07∙59", "0"},
      {LiveMonitorState{}, 100, "00∙00∙00", "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed + std::string(" ") + c.percentText);
    TestConsole console;
    WriteMonitorStatusLine(console, c.monitor, c.percent);
    const std::string expectedText = std::string(" Manger une clé pour arrêter...     Actif: ") + c.elapsed +
                                     "         Total Libre : " + c.percentText + " % ";
    const std::size_t hoursWidth = std::string(c.elapsed).find("∙");
    const std::size_t digits = std::string(c.percentText).size();
    const std::string expectedColours = "FF" + std::string(34, '7') + "F" + std::string(6, '7') +
                                        std::string(hoursWidth + 6, 'F') + std::string(10, 'F') + std::string(13, '7') +
                                        std::string(digits, 'F') + "777";
    const int length = static_cast<int>(expectedColours.size());
    EXPECT_EQ(length, 77 + static_cast<int>(digits) + static_cast<int>(hoursWidth) - 2);
    // A line of 80 fills the row; the test reads the two rows it may cover.
    std::string text = Cp437ToUtf8(console.Screen().RowText(1));
    if (length >= 80) text += Cp437ToUtf8(console.Screen().RowText(2));
    EXPECT_EQ(text.substr(0, expectedText.size()), expectedText);
    std::string colours = RowColours(console.Screen(), 1) + RowColours(console.Screen(), 2);
    EXPECT_EQ(colours.substr(0, static_cast<std::size_t>(length)), expectedColours);
    for (int i = 0; i < length; ++i) {
      EXPECT_EQ(console.Screen().At(i % 80 + 1, i / 80 + 1).attribute >> 4, 1) << i;
    }
    if (length < 80) {
      EXPECT_EQ(console.CursorColumn(), length + 1);
      EXPECT_EQ(console.Screen().At(length + 1, 1).attribute, 0x07);
    }
  }
}

// Into a file or a pipe the monitor draws one pass and ends, with no key to wait
// for and nothing taken from the keyboard.
TEST(LiveMonitor, WithoutAnyoneWatchingOnePassIsDrawnAndNothingWaits) {
  Monitor m;
  m.console.SetInteractive(false);
  RunLiveMonitor(m.state, m.console, m.dos);
  EXPECT_TRUE(m.console.EventsOf(ConsoleEvent::KeyTest).empty());
  EXPECT_TRUE(m.console.EventsOf(ConsoleEvent::Pause).empty());
  EXPECT_TRUE(m.console.EventsOf(ConsoleEvent::Flush).empty());
  const int statusRow = m.console.FindStatusRow();
  ASSERT_GT(statusRow, 2);
  EXPECT_EQ(m.console.Screen().At(1, 2).character, 0xC9);   // the table under the banner
  EXPECT_EQ(m.console.Screen().At(16, 1).attribute, 0x17);  // the first pass's title
  EXPECT_EQ(m.console.CursorRow(), statusRow + 2);
}

// Every fourth pass samples the clock: one second more when its seconds moved,
// the first sample comparing with 0.
TEST(LiveMonitor, ElapsedTimeCountsClockSamplesWhoseSecondsChanged) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> seconds;  // the clock's seconds at each sample, last repeated
    int passes;
    const char* shown;
  };
  std::vector<std::uint16_t> ticking;
  for (int i = 1; i <= 300; ++i) ticking.push_back(static_cast<std::uint16_t>(i % 60));
  const Case cases[] = {
      {"first pass", {1}, 1, "00∙00∙00"},
      {"clock standing at 0", {0}, 13, "00∙00∙00"},
      {"clock standing at 7: only the first sample counts", {7}, 13, "00∙00∙01"},
      {"fourth pass is before the first sample", ticking, 4, "00∙00∙00"},
      {"fifth pass shows the first sample", ticking, 5, "00∙00∙01"},
      {"a sample with the same second adds nothing", {1, 1, 2, 2, 3}, 21, "00∙00∙03"},
      {"59 seconds", ticking, 4 * 59 + 1, "00∙00∙59"},
      {"minute carry", ticking, 4 * 60 + 1, "00∙01∙00"},
      {"minute and one second", ticking, 4 * 61 + 1, "00∙01∙01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Monitor m;
    std::size_t sample = 0;
    m.dos.clock = [&] {
      ClockTime t;
      t.second = c.seconds[std::min(sample++, c.seconds.size() - 1)];
      return t;
    };
    m.Run(c.passes);
    ASSERT_EQ(static_cast<int>(m.console.passes.size()), c.passes);
    EXPECT_EQ(ElapsedText(m.console.Screen(), m.console.statusRows.back()), c.shown);
    int clockReads = 0;
    for (const auto& call : m.dos.calls) clockReads += call == "ReadClockTime" ? 1 : 0;
    EXPECT_EQ(clockReads, c.passes / 4);
  }
}

// Hour carries and the long hours, counter by counter.
TEST(LiveMonitor, ClockSampleCarriesSecondsIntoMinutesAndMinutesIntoHours) {
  struct Case {
    std::uint8_t hours, minutes;
    std::uint16_t seconds, lastSecond, clockSecond;
    std::uint8_t hoursAfter, minutesAfter;
    std::uint16_t secondsAfter;
  };
  const Case cases[] = {
      {0, 0, 58, 10, 11, 0, 0, 59},  {0, 0, 59, 10, 11, 0, 1, 0},
      {0, 59, 59, 10, 11, 1, 0, 0},  {0, 59, 59, 10, 10, 0, 59, 59},  // seconds unchanged: no carry either
      {99, 59, 59, 0, 1, 100, 0, 0}, {254, 59, 59, 0, 1, 255, 0, 0},
      {255, 59, 59, 0, 1, 0, 0, 0},  // the hours wrap after 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hours) + ":" + std::to_string(c.minutes) + ":" + std::to_string(c.seconds));
    FakeDosServices dos;
    dos.time.second = c.clockSecond;
    LiveMonitorState monitor;
    monitor.elapsedHours = c.hours;
    monitor.elapsedMinutes = c.minutes;
    monitor.elapsedSeconds = c.seconds;
    monitor.lastClockSecond = c.lastSecond;
    for (int pass = 0; pass < 4; ++pass) AdvanceMonitorPass(monitor, dos);
    EXPECT_EQ(monitor.elapsedHours, c.hoursAfter);
    EXPECT_EQ(monitor.elapsedMinutes, c.minutesAfter);
    EXPECT_EQ(monitor.elapsedSeconds, c.secondsAfter);
    EXPECT_EQ(monitor.lastClockSecond, c.clockSecond);
    EXPECT_EQ(monitor.passCount, 0);
    EXPECT_EQ(monitor.titleColour, 7);
  }
}

// The row of a drive letter in the table (column 4), or of the totals row.
int TableRowOf(const TextScreen& screen, char letter) {
  for (int row = 2; row <= screen.Rows(); ++row) {
    if (letter == 'T'
            ? screen.RowText(row).find("TOTAL en Octets") != Text::npos
            : screen.At(4, row).character == static_cast<std::uint8_t>(letter) && screen.At(1, row).character == 0xBA) {
      return row;
    }
  }
  return 0;
}

// Column 67 of a row: 'u' for the upward triangle, 'd' for the downward one, ' '
// for none; an arrow must be light cyan.
char Trend(const TextScreen& screen, int row) {
  const Cell& cell = screen.At(67, row);
  if (cell.character == ' ') return ' ';
  if ((cell.attribute & 0x0F) != 11) return '?';
  return cell.character == 0x1E ? 'u' : cell.character == 0x1F ? 'd' : '?';
}

// Free space that moves between passes: arrows only where it moved, and in the
// totals row by the sum of the counted drives.
TEST(LiveMonitor, TrendArrowsUpOnTheFirstPassThenOnlyWhereFreeSpaceChanged) {
  struct Step {
    std::int64_t changeC, changeD;  // applied after the pass before
    const char* trends;             // C, D, totals
  };
  const Step steps[] = {
      {0, 0, "uuu"},                    // everything grew from 0
      {0, 0, "   "},                    // nothing changed
      {0, -1'000'000, " dd"},           // D shrank
      {0, +2'000'000, " uu"},           // D grew back and more
      {+1'000'000, -1'000'000, "ud "},  // the total stayed the same
      {-4096, 0, "d d"},
  };
  Monitor m;
  std::vector<std::string> seen;
  m.console.afterPass = [&](int pass) {
    const TextScreen& screen = m.console.Screen();
    seen.push_back({Trend(screen, TableRowOf(screen, 'C')), Trend(screen, TableRowOf(screen, 'D')),
                    Trend(screen, TableRowOf(screen, 'T'))});
    if (pass < static_cast<int>(std::size(steps))) {
      m.dos.Drive('C').freeBytes += steps[pass].changeC;
      m.dos.Drive('D').freeBytes += steps[pass].changeD;
    }
  };
  m.Run(static_cast<int>(std::size(steps)));
  ASSERT_EQ(seen.size(), std::size(steps));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], steps[i].trends) << "pass " << i + 1;
}

// A stick mounted or a share gone while the monitor runs: its row comes or goes
// at the next pass, and nothing of a longer table stays below a shorter one.
TEST(LiveMonitor, DrivesThatComeAndGoChangeTheTableWithNoStaleRow) {
  Monitor m(30);
  m.dos.AddDrive('E', 10'000'000'000, 20'000'000'000, "CLE USB");
  m.dos.AddDrive('F', 70'000'000, 80'000'000, "PARTAGE");
  std::vector<std::string> letters;
  m.console.afterPass = [&](int pass) {
    const TextScreen& screen = m.console.Screen();
    std::string shown;
    for (const char letter : {'C', 'D', 'E', 'F', 'G'}) {
      if (TableRowOf(screen, letter) != 0) shown.push_back(letter);
    }
    letters.push_back(shown);
    const int statusRow = m.console.FindStatusRow();
    ASSERT_GT(statusRow, 0) << "pass " << pass;
    for (int row = statusRow + 1; row <= screen.Rows(); ++row) {
      EXPECT_EQ(RowGlyphs(screen, row), "") << "pass " << pass << " row " << row;
    }
    if (pass == 1) {
      m.dos.RemoveDrive('E');
      m.dos.RemoveDrive('F');
    } else if (pass == 2) {
      m.dos.AddDrive('G', 5'000'000'000, 8'000'000'000, "NOUVEAU");
    } else if (pass == 3) {
      m.dos.RemoveDrive('C');
      m.dos.RemoveDrive('D');
      m.dos.RemoveDrive('G');
    }
  };
  m.Run(5);
  EXPECT_EQ(letters, (std::vector<std::string>{"CDEF", "CD", "CDG", "", ""}));
}

// The kinds are the classifier's, worked out when a drive's filesystem comes:
// for every drive at the start, and during the monitor for a drive whose
// filesystem is new (a RAM drive mounted meanwhile is one from its first pass,
// never counted) or another than before; a drive that stays keeps its kind,
// whatever the machine would answer now.
TEST(LiveMonitor, ADrivesKindIsWorkedOutWhenItsFilesystemComesOrChanges) {
  Monitor m(30);
  FakeDosMachine machine;
  machine.AddDisk(3);
  machine.AddDisk(4);
  m.dos.Drive('C').volumeIdentity = 1;
  m.dos.Drive('D').volumeIdentity = 2;
  ClassifyDrives(m.state, machine, m.dos);
  std::vector<std::string> kinds;
  std::vector<std::size_t> calls;
  std::size_t callsBefore = machine.calls.size();
  std::uint8_t ramLetterColour = 0;
  std::string totals;
  m.console.afterPass = [&](int pass) {
    std::string k;
    for (const int d : {3, 4, 5}) k += std::to_string(m.state.driveTable.At(d).driveType) + " ";
    kinds.push_back(k);
    calls.push_back(machine.calls.size() - callsBefore);
    callsBefore = machine.calls.size();
    if (pass == 1) {
      // A RAM drive comes as E:.
      machine.AddDisk(5).mediaType = std::nullopt;
      m.dos.AddDrive('E', 4'000'000, 4'000'000).volumeIdentity = 3;
      // The machine would now call D: removable: D: stays what it was.
      machine.Disk(4).removable = true;
    } else if (pass == 2) {
      const TextScreen& screen = m.console.Screen();
      const int row = TableRowOf(screen, 'E');
      ASSERT_GT(row, 0) << RenderScreen(screen);
      ramLetterColour = screen.At(4, row).attribute & 0x0F;
      totals = RowGlyphs(screen, TableRowOf(screen, 'T'));
      // Another filesystem on D:.
      m.dos.Drive('D').volumeIdentity = 4;
    } else if (pass == 3) {
      m.dos.RemoveDrive('E');
      machine.Disk(5) = FakeDisk{};
    }
  };
  m.console.PressKeyAfterTests(5);
  RunLiveMonitor(m.state, m.console, m.dos, &machine);
  EXPECT_EQ(kinds, (std::vector<std::string>{"1 1 0 ", "1 1 9 ", "1 2 9 ", "1 2 0 ", "1 2 0 "}));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], 0u) << "nothing came: nothing classified";
  EXPECT_GT(calls[1], 0u);
  EXPECT_GT(calls[2], 0u);
  EXPECT_EQ(calls[4], 0u);
  // E:, a RAM drive from its first pass: light blue, and out of the totals,
  // which are C:'s and D:'s alone.
  EXPECT_EQ(ramLetterColour, 9);
  EXPECT_NE(totals.find("1 500 000 000"), std::string::npos) << totals;
}

// 100 % free makes the status line 80 characters: it fills its row, and the blank
// line follows right under it.
TEST(LiveMonitor, FullPercentageFillsTheStatusRowAndTheBlankLineFollowsDirectly) {
  Monitor m;
  m.dos.Drive('C').freeBytes = m.dos.Drive('C').totalBytes;
  m.dos.RemoveDrive('D');
  m.Run(2);
  const TextScreen& screen = m.console.Screen();
  const int statusRow = m.console.statusRows.back();
  ASSERT_GT(statusRow, 0);
  EXPECT_EQ(screen.RowText(statusRow).substr(60), "Total Libre : 100 % ");
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.At(column, statusRow).attribute >> 4, 1) << column;
  for (int column = 1; column <= 79; ++column) {
    EXPECT_EQ(screen.At(column, statusRow + 1), (Cell{' ', 0x07})) << column;
  }
  EXPECT_EQ(screen.CursorRow(), statusRow + 2);
  EXPECT_EQ(m.console.statusRows, (std::vector<int>{statusRow, statusRow}));
}

// The whole run with /R, on the greeting's day: whatever stood on the screen, the
// greeting included, is gone, and the table stands from row 2 with or without /CLS.
TEST(LiveMonitor, WholeRunClearsTheScreenAndDrawsTheTableFromRow2WithOrWithoutCls) {
  std::vector<std::string> screens;
  for (const char* commandLine : {"/R", "/R /CLS", "-r -cls /nobip"}) {
    SCOPED_TRACE(commandLine);
    MonitorConsole console(25);
    console.WriteText("$ ls");
    console.WriteLineEnd();
    console.WriteText("notes.txt");
    console.WriteLineEnd();
    console.WriteText("$ tarvole /R");
    console.WriteLineEnd();
    FakeDosServices dos;
    dos.date = ClockDate{2026, 9, 23, 3};
    dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
    dos.AddDrive('D', 120'000'000, 500'000'000, "DONNEES");
    FakeDosMachine machine;
    Platform platform{console, dos, machine};
    static ProgramState state;
    state = ProgramState{};
    bool greetingSeen = false;
    console.afterPass = [&](int) {
      for (int row = 1; row <= 25; ++row) {
        greetingSeen = greetingSeen || console.Screen().RowText(row).find("anniversaire") != Text::npos;
      }
    };
    console.PressKeyAfterTests(1);
    EXPECT_EQ(RunProgram(state, platform, commandLine), 0);
    EXPECT_FALSE(greetingSeen);
    EXPECT_EQ(console.passes.size(), 1u);
    EXPECT_EQ(console.Screen().At(1, 2).character, 0xC9);  // ╔
    EXPECT_TRUE(console.CursorVisible());
    EXPECT_EQ(console.Screen().Attribute(), 0x07);
    EXPECT_FALSE(console.IsKeyWaiting());
    EXPECT_EQ(console.Screen().ScrollCount(), 0u);
    screens.push_back(RenderScreen(console.Screen()));
    EXPECT_TRUE(MatchesGolden(console.Screen(), "monitor_first_pass"));
  }
  EXPECT_EQ(screens[0], screens[1]);
}

// With a screen just tall enough for the pass, the monitor's own line ends would
// scroll it: the screen stays still instead.
TEST(LiveMonitor, PassEndingOnTheBottomRowNeverScrollsTheScreen) {
  Monitor tall;
  tall.Run(3);
  const int statusRow = tall.console.statusRows.back();
  for (const int rows : {statusRow + 1, statusRow}) {
    SCOPED_TRACE("rows " + std::to_string(rows));
    Monitor m(rows);
    m.Run(3);
    EXPECT_EQ(m.console.Screen().ScrollCount(), 0u);
    EXPECT_TRUE(MatchesRendering(m.console.Screen(), RenderScreen(tall.console.Screen(), 1, statusRow), 1, statusRow));
    EXPECT_EQ(m.console.statusRows, (std::vector<int>{statusRow, statusRow, statusRow}));
  }
}

}  // namespace
}  // namespace tarvole::testing
