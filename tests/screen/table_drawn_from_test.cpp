// What a drive table was drawn from: a table is left as it stands only when
// every fact, record field, option and console setting the drawing reads is
// the same, and never after a drawing that did more than put cells.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "screen/DriveTable.h"
#include "screen/TableDrawnFrom.h"
#include "state/DriveTypes.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

constexpr int kC = 3;
constexpr int kD = 4;
constexpr int kE = 5;  // no drive: no row

struct Drawing {
  ProgramState& state;
  TableFacts& facts;
  Text& currentDrive;
  Console& console;
};
using Step = std::function<void(Drawing&)>;

// A drawing of the table from row 2, kept, then the same questions put again
// with `change` made: whether the table could be left as it stands.
bool MatchesAfter(const Step& before, const Step& change, int rows = 25) {
  TestConsole console(rows);
  console.SetScrolling(false);
  FakeDosServices dos;
  dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
  dos.AddDrive('D', 120'000'000, 500'000'000, "DONNEES");
  static ProgramState state;  // the screen save area is not for the stack
  state = ProgramState{};
  SetDefaultOptions(state);
  state.options.liveMonitor = true;
  for (auto& record : state.driveTable.records) record.driveType = FixedDrive;
  TableFacts facts = SurveyTable(state, dos);
  Text current = dos.currentDrive;
  Drawing drawing{state, facts, current, console};
  console.MoveCursorTo(1, 2);
  if (before) before(drawing);
  dos.currentDrive = current;
  TableDrawnFrom drawn;
  RenderDriveTableOver(state, facts, console, dos, drawn);
  // The next pass starts where the monitor starts each: at row 2, on black.
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  console.MoveCursorTo(1, 2);
  if (change) change(drawing);
  return drawn.Matches(state, facts, current, console);
}

TEST(TableDrawnFrom, AnythingTheDrawingReadsThatChangedMeansDrawingAgain) {
  struct Case {
    const char* name;
    Step change;
  };
  const auto option = [](bool RunOptions::*field) {
    return [field](Drawing& d) { d.state.options.*field = !(d.state.options.*field); };
  };
  const Case cases[] = {
      {"a row's letter colour", [](Drawing& d) { d.facts.At(kD).look.letterColour = 9; }},
      {"a row's label colour", [](Drawing& d) { d.facts.At(kD).look.labelColour = 8; }},
      {"a row turned into a disc drive's", [](Drawing& d) { d.facts.At(kC).look.cdromRow = true; }},
      {"a row turned into a host's", [](Drawing& d) { d.facts.At(kC).look.hostRow = true; }},
      {"a band", [](Drawing& d) { d.facts.At(kC).band = Band::Warning; }},
      {"a trend", [](Drawing& d) { d.facts.At(kD).trend = Trend::Shrank; }},
      {"a drive with a row more", [](Drawing& d) { d.facts.At(kE).drawn = true; }},
      {"the totals' free space", [](Drawing& d) { d.facts.totals.totalFree += 1; }},
      {"the totals' previous free space", [](Drawing& d) { d.facts.totals.prevTotalFree += 1; }},
      {"the totals' percentage", [](Drawing& d) { d.facts.totals.totalFreePercent += 1; }},
      {"the totals' cells", [](Drawing& d) { d.facts.totals.totalUsedCells += 1; }},
      {"the number of rows", [](Drawing& d) { d.facts.totals.rowCount = 1; }},
      {"a label", [](Drawing& d) { d.state.driveTable.At(kD).label = "ARCHIVES"; }},
      {"a free space", [](Drawing& d) { d.state.driveTable.At(kC).freeBytes += 1; }},
      {"a size", [](Drawing& d) { d.state.driveTable.At(kC).sizeBytes += 1; }},
      {"a used space", [](Drawing& d) { d.state.driveTable.At(kD).usedBytes += 1; }},
      {"a bar", [](Drawing& d) { d.state.driveTable.At(kD).usedCells += 1; }},
      {"a percentage", [](Drawing& d) { d.state.driveTable.At(kD).freePercent += 1; }},
      {"a kind", [](Drawing& d) { d.state.driveTable.At(kD).driveType = CdRomDrive; }},
      {"the current drive", [](Drawing& d) { d.currentDrive = "D"; }},
      {"/D", option(&RunOptions::showDateTime)},
      {"/ALL", option(&RunOptions::showAll)},
      {"/CLS", option(&RunOptions::clearScreen)},
      {"/R", option(&RunOptions::liveMonitor)},
      {"/P", option(&RunOptions::numericPercent)},
      {"/NOBIP", option(&RunOptions::beep)},
      {"/HOTE", option(&RunOptions::showHostInfo)},
      {"the cursor's row", [](Drawing& d) { d.console.MoveCursorTo(1, 3); }},
      {"the cursor's column", [](Drawing& d) { d.console.MoveCursorTo(2, 2); }},
      {"the background", [](Drawing& d) { d.console.SetBackgroundColour(1); }},
      {"the screen's height", [](Drawing& d) { d.console.Screen().Resize(40); }},
      {"scrolling", [](Drawing& d) { d.console.SetScrolling(true); }},
  };
  ASSERT_TRUE(MatchesAfter(nullptr, nullptr)) << "nothing changed";
  // Every colour call sets the text colour whole: the one before the table
  // shows nowhere in it.
  EXPECT_TRUE(MatchesAfter(nullptr, [](Drawing& d) { d.console.SetTextColour(15 + 16); }));
  // A drive without a row is not drawn from.
  EXPECT_TRUE(MatchesAfter(nullptr, [](Drawing& d) { d.state.driveTable.At(kE).label = "AILLEURS"; }));
  for (const Case& c : cases) EXPECT_FALSE(MatchesAfter(nullptr, c.change)) << c.name;
}

// What the drawing did besides its cells would be lost if it were left out.
TEST(TableDrawnFrom, ADrawingThatDidMoreThanPutCellsIsNeverLeftOut) {
  struct Case {
    const char* name;
    Step before;
    int rows;
    bool matches;
  };
  const auto alert = [](Drawing& d) { d.facts.At(kD).band = Band::Alert; };
  const Case cases[] = {
      {"a row in the alert band clicks", alert, 25, false},
      {"unless the clicks are off",
       [alert](Drawing& d) {
         alert(d);
         d.state.options.beep = false;
       },
       25, true},
      {"a bell byte in a label rings", [](Drawing& d) { d.state.driveTable.At(kC).label = "SYS\x07TEME"; }, 25, false},
      {"past its eleventh character a label is not drawn",
       [](Drawing& d) { d.state.driveTable.At(kC).label = "SYSTEME    \x07"; }, 25, true},
      {"a drawing that scrolled the screen", [](Drawing& d) { d.console.SetScrolling(true); }, 6, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesAfter(c.before, nullptr, c.rows), c.matches) << c.name;
}

// Left as it stands, the table still leaves the cursor and the colours where
// and as its drawing did: below it, or below the date line with /D.
TEST(TableDrawnFrom, ATableLeftAsItStandsLeavesTheConsoleAsItsDrawingDid) {
  for (const bool withDate : {false, true}) {
    SCOPED_TRACE(withDate ? "with /D" : "without /D");
    TestConsole console(25);
    FakeDosServices dos;
    dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
    static ProgramState state;
    state = ProgramState{};
    SetDefaultOptions(state);
    state.options.showDateTime = withDate;
    TableDrawnFrom drawn;
    std::vector<std::tuple<int, int, std::uint8_t>> ends;
    for (int pass = 0; pass < 3; ++pass) {
      console.SetBackgroundColour(0);
      console.SetTextColour(static_cast<std::uint8_t>(7 + pass));
      console.MoveCursorTo(1, 2);
      const TableFacts facts = SurveyTable(state, dos);
      // The first two differ by the first pass's trends; the third is the second again.
      EXPECT_EQ(drawn.Matches(state, facts, dos.currentDrive, console), pass == 2) << pass;
      RenderDriveTableOver(state, facts, console, dos, drawn);
      ends.emplace_back(console.CursorColumn(), console.CursorRow(), console.Screen().Attribute());
      if (!withDate) {
        // Somewhere else and in other colours, as the status line leaves them.
        console.MoveCursorTo(30, 20);
        console.SetBackgroundColour(1);
      }
    }
    EXPECT_EQ(ends[1], ends[0]);
    EXPECT_EQ(ends[2], ends[0]);
  }
}

}  // namespace
}  // namespace tarvole::testing
