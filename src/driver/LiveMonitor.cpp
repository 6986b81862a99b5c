#include "driver/LiveMonitor.h"

#include "screen/Banner.h"
#include "screen/DriveTable.h"
#include "screen/NumberFormat.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole {
namespace {

constexpr int kTitleColumn = 16;
constexpr int kTableRow = 2;
constexpr int kLineWidth = 79;
constexpr std::uint8_t kTitleBackground = 1;
constexpr std::uint8_t kTimeSeparator = 0xF9;  // ∙
constexpr std::uint8_t kPassesPerClockSample = 4;

void WriteTitle(Console& console, std::uint8_t colour) {
  console.MoveCursorTo(kTitleColumn, 1);
  console.SetBackgroundColour(kTitleBackground);
  console.SetTextColour(colour);
  console.WriteText("Tarvole");
  console.SetBackgroundColour(0);
}

// The status line, then the blank line that wipes what a longer table left below.
void WriteStatusAndBlankLine(Console& console, const LiveMonitorState& monitor, std::int32_t totalFreePercent) {
  WriteMonitorStatusLine(console, monitor, totalFreePercent);
  // A three-digit percentage fills the row and the cursor has already wrapped.
  if (console.CursorColumn() != 1) console.WriteLineEnd();
  console.SetBackgroundColour(0);
  // Wiped, not written: on a terminal the line keeps the terminal's own
  // colours, as the cleared screen around the table does.
  console.WriteBlanks(kLineWidth);
  console.WriteLineEnd();
}

// When the table got shorter by more than the blank line covers (drives gone
// since the previous pass), the rows it no longer reaches are wiped, so no stale
// row stays on the screen.
void WipeRowsBelow(Console& console, int fromRow, int previousEndRow) {
  if (previousEndRow <= fromRow) return;
  const int column = console.CursorColumn();
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  for (int row = fromRow; row < previousEndRow && row <= console.Screen().Rows(); ++row) {
    console.MoveCursorTo(1, row);
    console.WriteBlanks(kLineWidth);
  }
  console.MoveCursorTo(column, fromRow);
}

}  // namespace

void WriteMonitorStatusLine(Console& console, const LiveMonitorState& monitor, std::int32_t totalFreePercent) {
  console.SetTextColour(15);
  console.SetBackgroundColour(kTitleBackground);
  const auto piece = [&console](std::uint8_t colour, const Text& text) {
    console.SetTextColour(colour);
    console.WriteText(text);
  };
  const auto character = [&console](std::uint8_t colour, std::uint8_t ch) {
    console.SetTextColour(colour);
    console.WriteChar(ch);
  };
  piece(15, " M");
  piece(7, "anger une cl\x82" " pour arr\x88" "ter...     ");
  character(15, 'A');
  piece(7, "ctif: ");
  piece(15, FormatTwoDigits(monitor.elapsedHours));
  character(15, kTimeSeparator);
  piece(15, FormatTwoDigits(monitor.elapsedMinutes));
  character(15, kTimeSeparator);
  piece(15, FormatTwoDigits(monitor.elapsedSeconds));
  piece(15, "         T");
  piece(7, "otal Libre : ");
  console.SetTextColour(15);
  WriteInteger(console, totalFreePercent, 0);
  piece(7, " % ");
}

void AdvanceMonitorPass(LiveMonitorState& monitor, DosServices& dos) {
  static constexpr std::uint8_t kTitleColours[kPassesPerClockSample] = {8, 7, 15, 7};
  monitor.titleColour = kTitleColours[monitor.passCount % kPassesPerClockSample];
  ++monitor.passCount;
  if (monitor.passCount < kPassesPerClockSample) return;
  // An estimate kept by the passes, not a difference of clock readings: one
  // second at most per sample, and only when the clock's seconds have moved.
  const std::uint16_t second = dos.ReadClockTime().second;
  if (second != monitor.lastClockSecond) ++monitor.elapsedSeconds;
  monitor.lastClockSecond = second;
  if (monitor.elapsedSeconds == 60) {
    ++monitor.elapsedMinutes;
    monitor.elapsedSeconds = 0;
  }
  if (monitor.elapsedMinutes == 60) {
    ++monitor.elapsedHours;
    monitor.elapsedMinutes = 0;
    monitor.elapsedSeconds = 0;
  }
  monitor.passCount = 0;
  monitor.titleColour = 7;
}

void BeginLiveMonitor(const ProgramState& state, Console& console) {
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  // The monitor draws at fixed places pass after pass: its line ends never
  // scroll the screen, and a table taller than the terminal is cut at the
  // bottom edge instead of pushing the banner and title away.
  console.SetScrolling(false);
  console.ClearScreen();
  console.HideCursor();
  ShowBanner(state, console);
}

void DrawMonitorPass(ProgramState& state, Console& console, DosServices& dos, DosMachine* machine,
                     const LiveMonitorState& monitor, PassRhythm rhythm, MonitorScreen& screen) {
  WriteTitle(console, monitor.titleColour);
  console.MoveCursorTo(1, kTableRow);
  dos.BeginSurveyPass(rhythm);
  if (machine != nullptr) ClassifyChangedDrives(state, *machine, dos);
  const TableFacts facts = SurveyTable(state, dos);
  // Between two passes nothing but the monitor writes on the screen: a table
  // drawn from the same as the last one is on it already.
  RenderDriveTableOver(state, facts, console, dos, screen.table);
  dos.EndSurveyPass();
  WriteStatusAndBlankLine(console, monitor, facts.totals.totalFreePercent);
  const int endRow = console.CursorRow();
  WipeRowsBelow(console, endRow, screen.previousEndRow);
  screen.previousEndRow = endRow;
}

void RunLiveMonitor(ProgramState& state, Console& console, DosServices& dos, DosMachine* machine) {
  LiveMonitorState monitor;
  BeginLiveMonitor(state, console);
  MonitorScreen screen;
  // Written to a file or a pipe, nobody is there to see the passes or to press
  // the key: one pass is the output, and nothing waits.
  const bool watched = console.IsInteractive();
  // The key is tested before each pass is drawn, so a key pressed during a pass
  // lets that pass finish.
  while (!watched || !console.IsKeyWaiting()) {
    // Unwatched, this one pass is all there is: every drive is waited for.
    DrawMonitorPass(state, console, dos, machine, monitor, watched ? PassRhythm::Repeating : PassRhythm::Once,
                    screen);
    if (!watched) return;
    // A key ends the monitor at once after the pass on screen, not a pause later.
    console.PauseUntilKey(kMonitorPauseMs);
    AdvanceMonitorPass(monitor, dos);
  }
  // The key that stopped the monitor, and any typed after it, must not reach
  // the shell.
  console.FlushKeyboard();
}

}  // namespace tarvole
