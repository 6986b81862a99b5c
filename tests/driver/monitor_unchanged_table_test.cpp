// The live monitor leaves a table drawn from the same as the last one as it
// stands: after every pass the screen is, cell for cell, what drawing the whole
// table again gives, whatever changed between the passes, and a pass that
// changes nothing of it does not draw it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/LiveMonitor.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "state/DriveTypes.h"
#include "support/GoldenScreen.h"

namespace tarvole::testing {
namespace {

// What happens to the drives (or the terminal) just before a pass.
using Change = std::function<void(FakeDosServices&, Console&)>;

// One monitor on the fake platform, driven pass by pass. A redrawing one forgets
// what its table was drawn from before each pass, as if every pass were the
// first: the screen the monitor drew before it learnt to leave a table alone.
struct PassByPass {
  PassByPass(int rows, bool forgetting, const std::function<void(RunOptions&)>& options)
      : console(rows), redrawing(forgetting) {
    SetDefaultOptions(state);
    state.options.liveMonitor = true;
    if (options) options(state.options);
    for (auto& record : state.driveTable.records) record.driveType = FixedDrive;
    dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
    dos.AddDrive('D', 120'000'000, 500'000'000, "DONNEES");
    // Both monitors read the same ticking clock, one second a reading.
    dos.clock = [this] {
      ClockTime t;
      t.hour = 9;
      t.minute = static_cast<std::uint16_t>(ticks / 60 % 60);
      t.second = static_cast<std::uint16_t>(ticks % 60);
      ++ticks;
      return t;
    };
    BeginLiveMonitor(state, console);
  }
  void Pass() {
    if (redrawing) screen.table = TableDrawnFrom{};
    DrawMonitorPass(state, console, dos, nullptr, monitor, PassRhythm::Repeating, screen);
    AdvanceMonitorPass(monitor, dos);
  }

  TestConsole console;
  FakeDosServices dos;
  ProgramState state{};
  LiveMonitorState monitor;
  MonitorScreen screen;
  bool redrawing;
  std::int64_t ticks = 0;
};

// Every cell, whether the program wrote it, the size, the cursor and the
// colour the next write takes.
::testing::AssertionResult SameScreen(const TextScreen& left, const TextScreen& right) {
  if (left.Rows() != right.Rows()) {
    return ::testing::AssertionFailure() << "rows " << left.Rows() << " and " << right.Rows();
  }
  for (int row = 1; row <= left.Rows(); ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      if (left.At(column, row) == right.At(column, row) && left.Written(column, row) == right.Written(column, row)) {
        continue;
      }
      return ::testing::AssertionFailure() << "cell " << column << "," << row << "\n"
                                           << RenderScreen(left) << "\nand\n"
                                           << RenderScreen(right);
    }
  }
  if (left.CursorColumn() != right.CursorColumn() || left.CursorRow() != right.CursorRow()) {
    return ::testing::AssertionFailure() << "cursor " << left.CursorColumn() << "," << left.CursorRow() << " and "
                                         << right.CursorColumn() << "," << right.CursorRow();
  }
  if (left.Attribute() != right.Attribute()) return ::testing::AssertionFailure() << "attribute";
  return ::testing::AssertionSuccess();
}

// The speaker, the bell and the pauses, in their order.
std::vector<std::pair<int, int>> Sounds(const TestConsole& console) {
  std::vector<std::pair<int, int>> sounds;
  for (const auto& e : console.Events()) {
    if (e.kind == ConsoleEvent::SpeakerOn || e.kind == ConsoleEvent::SpeakerOff || e.kind == ConsoleEvent::Bell ||
        e.kind == ConsoleEvent::Pause) {
      sounds.emplace_back(e.kind, e.value);
    }
  }
  return sounds;
}

Change FreeOf(char letter, std::int64_t freeBytes) {
  return [=](FakeDosServices& dos, Console&) { dos.Drive(letter).freeBytes = freeBytes; };
}

TEST(MonitorUnchangedTable, EveryPassShowsWhatDrawingTheWholeTableAgainShows) {
  struct Case {
    const char* name;
    int rows;
    std::function<void(RunOptions&)> options;
    std::map<int, std::vector<Change>> before;  // by the pass they come before, from 2
    int passes = 7;
  };
  const auto quiet = [](RunOptions& o) { o.beep = false; };
  const Case cases[] = {
      {"nothing changes", 40, nullptr, {}},
      {"free space moves on one drive, then holds",
       40,
       nullptr,
       {{2, {FreeOf('C', 399'000'000)}}, {5, {FreeOf('C', 402'000'000)}}}},
      {"a label changes",
       40,
       nullptr,
       {{3, {[](FakeDosServices& dos, Console&) { dos.Drive('D').label = "ARCHIVES"; }}}}},
      {"a drive comes, then two go",
       40,
       nullptr,
       {{2, {[](FakeDosServices& dos, Console&) { dos.AddDrive('E', 7'000'000'000, 8'000'000'000, "CLE"); }}},
        {4,
         {[](FakeDosServices& dos, Console&) {
           dos.RemoveDrive('C');
           dos.RemoveDrive('E');
         }}}}},
      {"the current drive changes",
       40,
       nullptr,
       {{2, {[](FakeDosServices& dos, Console&) { dos.currentDrive = "D"; }}},
        {5, {[](FakeDosServices& dos, Console&) { dos.currentDrive = "Q"; }}}}},
      {"a drive falls into the alert band, quietly (/NOBIP)",
       40,
       quiet,
       {{2, {FreeOf('D', 4'000'000)}}, {4, {FreeOf('D', 8'000'000)}}, {6, {FreeOf('D', 50'000'000)}}}},
      {"a drive falls into the alert band and clicks",
       40,
       nullptr,
       {{2, {FreeOf('D', 4'000'000)}}, {5, {FreeOf('D', 9'000'000)}}}},
      {"the date line (/D) under a table that changes once",
       40,
       [](RunOptions& o) { o.showDateTime = true; },
       {{4, {FreeOf('C', 1'000)}}}},
      {"percentages (/P) and host drives shown (/HOTE)",
       40,
       [](RunOptions& o) {
         o.numericPercent = true;
         o.showHostInfo = true;
         o.showAll = true;
       },
       {{2, {[](FakeDosServices& dos, Console&) { dos.AddDrive('H', 1'000'000, 9'000'000, "HOTE_C"); }}},
        {4, {FreeOf('H', 2'000'000)}}}},
      {"a table taller than the screen, which grows under it",
       8,
       nullptr,
       {{3, {[](FakeDosServices& dos, Console&) { dos.AddDrive('F', 1'000'000'000, 2'000'000'000, "F"); }}}}},
      {"the terminal grows between two passes",
       12,
       nullptr,
       {{3, {[](FakeDosServices&, Console& console) { console.Screen().Resize(30); }}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassByPass kept(c.rows, false, c.options);
    PassByPass redrawn(c.rows, true, c.options);
    for (int pass = 1; pass <= c.passes; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      if (const auto it = c.before.find(pass); it != c.before.end()) {
        for (const Change& change : it->second) {
          change(kept.dos, kept.console);
          change(redrawn.dos, redrawn.console);
        }
      }
      kept.Pass();
      redrawn.Pass();
      ASSERT_TRUE(SameScreen(kept.console.Screen(), redrawn.console.Screen()));
      ASSERT_EQ(kept.dos.calls, redrawn.dos.calls);
    }
    EXPECT_EQ(Sounds(kept.console), Sounds(redrawn.console));
  }
}

// Marks the first letter of C:'s label after each pass, the cursor left alone,
// and notes whether the mark of the pass before was still there.
class MarkingConsole : public TestConsole {
 public:
  using TestConsole::TestConsole;
  void PauseMs(int milliseconds) override {
    TestConsole::PauseMs(milliseconds);
    if (milliseconds != kMonitorPauseMs) return;
    ++passes;
    marked.push_back(Screen().At(kLabelColumn, labelRow).character == 'X');
    if (afterPass) afterPass(passes);
    const int column = Screen().CursorColumn();
    const int row = Screen().CursorRow();
    Screen().MoveCursorTo(kLabelColumn, labelRow);
    Screen().Put('X');
    Screen().MoveCursorTo(column, row);
  }
  static constexpr int kLabelColumn = 9;
  int labelRow = 5;
  int passes = 0;
  std::vector<bool> marked;
  std::function<void(int)> afterPass;
};

// A cell of the table put out of place behind the monitor's back shows which
// passes drew the table: one that changes nothing it shows leaves the cell as
// it is, the next change draws it all again.
TEST(MonitorUnchangedTable, OnlyAPassWithSomethingNewDrawsTheTable) {
  struct Pass {
    const char* name;
    bool drawn;
  };
  const Pass passes[] = {
      {"the first pass draws", true},
      {"the first pass's arrows go", true},
      {"nothing new", false},
      {"C: has less free space", true},
      {"its arrow goes", true},
      {"nothing new", false},
      {"nothing new, with /D's clock moving", false},
      {"the current drive is D:", true},
      {"nothing new", false},
  };
  MarkingConsole console(30);
  FakeDosServices dos;
  ProgramState state{};
  SetDefaultOptions(state);
  state.options.liveMonitor = true;
  state.options.showDateTime = true;
  dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
  dos.AddDrive('D', 120'000'000, 500'000'000, "DONNEES");
  dos.clock = [&console] { return ClockTime{12, 0, static_cast<std::uint16_t>(console.passes % 60), 0}; };
  console.afterPass = [&](int pass) {
    if (pass == 3) dos.Drive('C').freeBytes -= 1'000'000;
    if (pass == 7) dos.currentDrive = "D";
  };
  console.PressKeyAfterTests(static_cast<int>(std::size(passes)));
  RunLiveMonitor(state, console, dos);
  ASSERT_EQ(console.marked.size(), std::size(passes));
  ASSERT_EQ(console.Screen().At(4, console.labelRow).character, 'C');
  for (std::size_t i = 0; i < std::size(passes); ++i) {
    // A drawn table has put the label's own letter back over the mark.
    EXPECT_EQ(console.marked[i], !passes[i].drawn) << "pass " << i + 1 << ": " << passes[i].name;
  }
}

}  // namespace
}  // namespace tarvole::testing
