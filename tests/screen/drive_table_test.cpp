// The drive table's behaviour around the rows: brackets, clicks, trend arrows and
// the free space kept for them, the shares of the totals, and what is counted.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/ProgramState.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "screen/DriveTable.h"
#include "screen/NumberFormat.h"
#include "support/GoldenScreen.h"
#include "state/DriveTypes.h"
#include "survey/CountTableFacts.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

constexpr int kFirstRowLine = 4;  // below the three lines of the head
constexpr int kTrendColumn = 67;

struct Table {
  TestConsole console{25};
  FakeDosServices dos;
  ProgramState state;
  TableFacts facts;  // of the last pass

  Table() { SetDefaultOptions(state); }
  void Type(char letter, DriveType type) { state.driveTable.At(letter - 'A' + 1).driveType = type; }
  const DriveRecord& Record(char letter) const { return state.driveTable.At(letter - 'A' + 1); }
  // One pass from the top of the screen, as the live monitor draws them.
  void Draw() {
    console.MoveCursorTo(1, 1);
    facts = SurveyTable(state, dos);
    RenderDriveTable(state, facts, console, dos);
  }
  std::uint8_t Glyph(int column, int line) const { return console.Screen().At(column, line).character; }
  int Colour(int column, int line) const { return console.Screen().At(column, line).attribute & 0x0F; }
};

TEST(DriveTable, BracketsOnlyTheCurrentDrivesRow) {
  const struct {
    Text current;
    int bracketedLine;  // 0: none
  } cases[] = {{"C", 4}, {"D", 5}, {"A", 0}, {"", 0}, {"F", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("current drive '" + c.current + "'");
    Table t;
    t.dos.AddDrive('C', 10000000000, 20000000000, "UN");
    t.dos.AddDrive('D', 10000000000, 20000000000, "DEUX");
    t.dos.currentDrive = c.current;
    t.Draw();
    for (const int line : {4, 5}) {
      const bool bracketed = line == c.bracketedLine;
      EXPECT_EQ(t.Glyph(3, line), bracketed ? '[' : ' ') << line;
      EXPECT_EQ(t.Glyph(5, line), bracketed ? ']' : ' ') << line;
      if (bracketed) {
        EXPECT_EQ(t.Colour(3, line), 9);
        EXPECT_EQ(t.Colour(5, line), 9);
        EXPECT_EQ(t.Colour(4, line), 7);
      }
    }
  }
}

TEST(DriveTable, ClicksOnceRightAfterEachAlertRowUnlessBeepIsOff) {
  for (const bool beep : {true, false}) {
    SCOPED_TRACE(beep ? "beep" : "no beep");
    Table t;
    t.state.options.beep = beep;
    t.dos.AddDrive('C', 1000, 100000000, "ALERTE1");     // line 4, alert
    t.dos.AddDrive('D', 7000000, 100000000, "AVERTIS");  // line 5, warning: no click
    t.dos.AddDrive('E', 0, 100000000, "ALERTE2");        // line 6, alert
    t.dos.AddDrive('F', 1000, 100000000, "RAM");         // line 7, RAM drive: never banded
    t.Type('F', RamDrive);
    t.Draw();
    const auto& events = t.console.Events();
    std::vector<int> clickedAfterLine;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind != ConsoleEvent::SpeakerOn) continue;
      EXPECT_EQ(events[i].value, 20);
      ASSERT_LT(i + 2, events.size());
      EXPECT_EQ(events[i + 1].kind, ConsoleEvent::Pause);
      EXPECT_EQ(events[i + 1].value, 3);
      EXPECT_EQ(events[i + 2].kind, ConsoleEvent::SpeakerOff);
      // Each click comes once its row has ended: the cursor is on the next line.
      clickedAfterLine.push_back(events[i].cursorRow - 1);
    }
    const std::vector<int> expected = beep ? std::vector<int>{4, 6} : std::vector<int>{};
    EXPECT_EQ(clickedAfterLine, expected);
    EXPECT_TRUE(t.console.EventsOf(ConsoleEvent::SpeakerOff).size() == clickedAfterLine.size());
  }
}

TEST(DriveTable, TrendArrowsFollowTheFreeSpaceOfThePreviousPass) {
  // C:, D: and E: are counted; F: is a CD-ROM drive with a disc and never has
  // a trend. Lines 4 to 7, the totals on line 9.
  const struct {
    std::int64_t c, d, e;
    const char* arrows;  // column 67 of C:, D:, E:, F: and the totals; '^' up, 'v' down
  } passes[] = {
      {100, 200, 0, "^^  ^"},  // everything starts from 0; E: has no free space
      {90, 200, 10, "v ^  "},  // the total stays at 300
      {90, 150, 10, " v  v"},
      {90, 150, 10, "     "},
  };
  Table t;
  t.state.options.liveMonitor = true;
  t.Type('F', CdRomDrive);
  t.dos.AddDrive('F', 5000, 700000000, "CD");
  for (const auto& p : passes) {
    SCOPED_TRACE(p.arrows);
    t.dos.AddDrive('C', p.c, 1000000000, "C");
    t.dos.AddDrive('D', p.d, 1000000000, "D");
    t.dos.AddDrive('E', p.e, 1000000000, "E");
    t.Draw();
    const int lines[] = {4, 5, 6, 7, 9};
    for (int i = 0; i < 5; ++i) {
      const char want = p.arrows[i];
      const std::uint8_t glyph = want == '^' ? 0x1E : want == 'v' ? 0x1F : ' ';
      EXPECT_EQ(t.Glyph(kTrendColumn, lines[i]), glyph) << "line " << lines[i];
      if (want != ' ') {
        EXPECT_EQ(t.Colour(kTrendColumn, lines[i]), 11);
      }
      EXPECT_EQ(t.Colour(kTrendColumn + 1, lines[i]), 8);
    }
    EXPECT_EQ(t.Record('C').lastFreeBytes, p.c);
    EXPECT_EQ(t.Record('E').lastFreeBytes, p.e);
    EXPECT_EQ(t.Record('F').lastFreeBytes, 0);  // a CD-ROM row keeps none
    EXPECT_EQ(t.state.prevTotalFree, static_cast<double>(p.c + p.d + p.e));
  }
}

TEST(DriveTable, DrivesWithoutARowKeepTheirPreviousFreeSpace) {
  Table t;
  t.dos.AddDrive('C', 100, 1000, "C");
  t.state.driveTable.At(4).lastFreeBytes = 77;  // D: is not there
  t.state.prevTotalFree = 55.0;
  t.Draw();
  EXPECT_EQ(t.Record('C').lastFreeBytes, 100);
  EXPECT_EQ(t.Record('D').lastFreeBytes, 77);
  // A single row has no totals row, so the total shown last time stays.
  EXPECT_EQ(t.state.prevTotalFree, 55.0);
  EXPECT_EQ(t.facts.totals.rowCount, 1);
  for (int d = kFirstDrive; d <= kLastDrive; ++d) {
    EXPECT_EQ(t.facts.At(d).driveLetter, Text(1, static_cast<char>('A' + d - 1)));
  }
}

TEST(DriveTable, TotalSharesRoundTiesToEven) {
  // C: and D: together hold 800 bytes; the totals see only their sums.
  const struct {
    std::int64_t freeC, freeD;
    const char* ratio;
    std::int32_t percent;
    std::int32_t usedCells;
  } cases[] = {
      {0, 100, "1/8", 12, 9},    // 12.5 % gives 12; 1.25 cells free give 1
      {200, 100, "3/8", 38, 6},  // 37.5 % gives 38; 3.75 give 4
      {100, 100, "1/4", 25, 8},  // 2.5 cells free give 2
      {300, 300, "3/4", 75, 2},  // 7.5 give 8
  };
  for (const bool numeric : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.ratio) + (numeric ? " numeric" : " bar"));
      Table t;
      t.state.options.numericPercent = numeric;
      t.dos.AddDrive('C', c.freeC, 300, "C");
      t.dos.AddDrive('D', c.freeD, 500, "D");
      t.Draw();
      EXPECT_EQ(t.facts.totals.totalFreePercent, c.percent);
      EXPECT_EQ(t.facts.totals.totalUsedCells, c.usedCells);
      const int totalsLine = 7;
      if (numeric) {
        EXPECT_EQ(t.console.Screen().RowText(totalsLine).substr(67, 12),
                  "\xB3   " + FormatInteger(c.percent, 3) + " %  \xBA");
        EXPECT_EQ(RowColours(t.console.Screen(), totalsLine, 69, 78), "3333333333");
      } else {
        const std::string cells = std::string(static_cast<std::size_t>(c.usedCells), '4') +
                                  std::string(static_cast<std::size_t>(10 - c.usedCells), '3');
        EXPECT_EQ(RowColours(t.console.Screen(), totalsLine, 69, 78), cells);
      }
    }
  }
}

TEST(DriveTable, WithNothingCountedTheTotalsShowAFullBarAndNoPercent) {
  Table t;
  t.dos.AddDrive('C', 1000, 4000, "RAM");
  t.Type('C', RamDrive);
  t.Type('D', CdRomDrive);
  t.Draw();
  EXPECT_EQ(t.facts.totals.rowCount, 2);
  EXPECT_EQ(t.facts.totals.totalSize, 0.0);
  EXPECT_EQ(t.facts.totals.totalFreePercent, 0);
  EXPECT_EQ(t.facts.totals.totalUsedCells, 10);
  EXPECT_EQ(RowColours(t.console.Screen(), 7, 54, 78), "AAAAAAAAAAAAA88" + std::string(10, '4'));
  EXPECT_EQ(t.console.Screen().RowText(7).substr(0, 37), "\xBA  TOTAL en Octets \xB3             0 \xB3 ");
}

TEST(DriveTable, CountsDrawnRowsButSumsOnlyOrdinaryDrives) {
  Table t;
  t.state.options.showAll = true;
  t.dos.AddDrive('C', 100, 1000, "SYSTEME");
  t.dos.AddDrive('D', 2000, 3000, "HOTE");
  t.dos.AddDrive('E', 30, 40, "RAM");
  t.Type('E', RamDrive);
  t.dos.AddDrive('F', 5, 500, "CDROM");
  t.Type('F', CdRomDrive);
  t.dos.AddDrive('G', 50, 60000, "RESEAU");
  t.Type('G', RemoteDrive);
  t.dos.AddDrive('H', 70, 80000, "AMOVIBLE");
  t.Type('H', RemovableDrive);
  t.Type('I', CdRomDrive);  // a host drive read from a CD: drawn, never counted
  t.dos.AddDrive('I', 1, 2, "HOTE CD");
  t.Draw();
  EXPECT_EQ(t.facts.totals.rowCount, 7);
  EXPECT_EQ(t.facts.totals.totalSize, 1000.0 + 60000 + 80000);
  EXPECT_EQ(t.facts.totals.totalUsed, 900.0 + 59950 + 79930);
  EXPECT_EQ(t.facts.totals.totalFree, 220.0);
  const RowFacts& hostCd = t.facts.At(9);
  EXPECT_TRUE(hostCd.drawn && hostCd.look.hostRow && hostCd.look.cdromRow && !hostCd.counted);
  // The host CD-ROM row: host letter colour, label in 7, no values.
  EXPECT_EQ(RowColours(t.console.Screen(), 10, 4, 19), "8888877777777777");
  EXPECT_EQ(t.console.Screen().RowText(10).substr(0, 10), "\xBA  I  \xB3 HO");
}

TEST(DriveTable, EndsWithTheDateLineWhenAskedAndLeavesTheCursorBelow) {
  for (const bool dated : {false, true}) {
    Table t;
    t.state.options.showDateTime = dated;
    t.dos.AddDrive('C', 100, 1000, "C");
    t.Draw();
    bool asked = false;
    for (const auto& call : t.dos.calls) asked = asked || call == "ReadClockDate";
    EXPECT_EQ(asked, dated);
    EXPECT_EQ(t.console.CursorColumn(), 1);
    if (!dated) {
      EXPECT_EQ(t.console.CursorRow(), 6);
    }
  }
}

TEST(DriveTable, SurvivesRecordsNoSurveyWouldLeave) {
  // Set by hand: a short label, cells and percent out of range, huge counts.
  Table t;
  DriveRecord& c = t.state.driveTable.At(3);
  c.sizeBytes = std::numeric_limits<std::int64_t>::max();
  c.freeBytes = std::numeric_limits<std::int64_t>::min();
  c.usedBytes = -1;
  c.usedCells = 99;
  c.label = "X";
  DriveRecord& d = t.state.driveTable.At(4);
  d.sizeBytes = 10;
  d.freeBytes = 20;
  d.usedCells = -5;
  d.label = std::string(40, 'L');
  RenderDriveTable(t.state, CountTableFacts(t.state), t.console, t.dos);
  for (int line = 1; line <= 9; ++line) {
    EXPECT_EQ(t.Glyph(80, line), ' ') << "line " << line << " is wider than the table";
  }
  EXPECT_EQ(t.console.CursorRow(), 9);
  EXPECT_EQ(RowColours(t.console.Screen(), 4, 69, 78), std::string(10, '4'));
  EXPECT_EQ(RowColours(t.console.Screen(), 5, 69, 78), std::string(10, '3'));
}

}  // namespace
}  // namespace tarvole::testing
