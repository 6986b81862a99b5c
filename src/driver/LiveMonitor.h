#pragma once
// The live monitor (/R): the table redrawn in place until a key is pressed,
// under a pulsing title, over a status line.
#include <cstdint>

#include "state/ProgramState.h"
#include "platform/Console.h"
#include "platform/DosMachine.h"
#include "platform/DosServices.h"
#include "screen/TableDrawnFrom.h"

namespace tarvole {

// The pause between two passes of the monitor: its rhythm.
inline constexpr int kMonitorPauseMs = 200;

// Redraws the table in place under a pulsing title until a key is pressed; the
// key and any typed after it are dropped. Without anyone watching (output to a
// file or a pipe) one pass is drawn and nothing waits for a key. With the
// classifier's machine, a drive whose filesystem came or changed since the
// previous pass is classified at the start of the pass that first shows it.
void RunLiveMonitor(ProgramState& state, Console& console, DosServices& dos, DosMachine* machine = nullptr);

// What the monitor keeps from one pass to the next; it lives only while the
// monitor runs.
struct LiveMonitorState {
  std::uint8_t passCount = 0;  // passes since the last clock sample, 0 ... 3
  std::uint8_t titleColour = 7;
  std::uint16_t elapsedSeconds = 0;
  std::uint8_t elapsedMinutes = 0;
  std::uint8_t elapsedHours = 0;  // wraps to 0 after 255
  std::uint16_t lastClockSecond = 0;
};

// The status line under the table: the key hint, the elapsed time and the total
// free percent, on the blue band; the cursor is left at its end.
void WriteMonitorStatusLine(Console& console, const LiveMonitorState& monitor, std::int32_t totalFreePercent);

// What the screen keeps from one pass to the next: the row the last pass ended
// on (0 before the first), so that the rows a longer table left are wiped, and
// what its table was drawn from.
struct MonitorScreen {
  int previousEndRow = 0;
  TableDrawnFrom table;
};

// The screen the passes are drawn on: cleared, the cursor hidden, the banner on
// top, and no scrolling.
void BeginLiveMonitor(const ProgramState& state, Console& console);

// One pass on the screen the monitor cleared: the title, the survey, the table
// from row 2 (left as it stands when nothing it shows changed since the last
// pass), the status line, the blank line, and the wipe of what a longer table
// left below.
void DrawMonitorPass(ProgramState& state, Console& console, DosServices& dos, DosMachine* machine,
                     const LiveMonitorState& monitor, PassRhythm rhythm, MonitorScreen& screen);

// After each pass: the next title colour and, every fourth pass, one clock sample
// that adds at most one second to the elapsed time.
void AdvanceMonitorPass(LiveMonitorState& monitor, DosServices& dos);

}  // namespace tarvole
