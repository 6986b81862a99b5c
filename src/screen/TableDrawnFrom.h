#pragma once
// What the drive table was last drawn from, and how the drawing left the
// console: a pass of the live monitor whose table would come out the same, cell
// for cell, leaves it as it stands instead of drawing it again.
#include <array>
#include <cstdint>

#include "state/ProgramState.h"
#include "state/TableFacts.h"
#include "platform/Console.h"

namespace tarvole {

class TableDrawnFrom {
 public:
  // True when drawing the table now would put back every cell as the last
  // drawing left it and leave the console as it did: everything the drawing
  // reads is what it was then, and that drawing only put cells (no click, no
  // bell, no scroll). Never true before a first drawing was kept.
  bool Matches(const ProgramState& state, const TableFacts& facts, const Text& currentDrive,
               const Console& console) const;
  // Just before a drawing: what it is about to read.
  void KeepStart(const ProgramState& state, const TableFacts& facts, const Text& currentDrive,
                 const Console& console);
  // Just after it: where it left the cursor and the colours.
  void KeepEnd(const Console& console);
  // The cursor and the colours as the kept drawing left them.
  void LeaveConsoleAsDrawn(Console& console) const;

 private:
  // The console as a drawing begins: where it starts, the background its
  // colour calls keep (they set all the rest), and how the screen takes a line
  // end on its bottom row.
  struct ConsoleStart {
    int column = 0;
    int row = 0;
    std::uint8_t background = 0;
    int rows = 0;
    bool scrolling = false;
    bool operator==(const ConsoleStart&) const = default;
  };
  static ConsoleStart StartOf(const Console& console);
  static bool OnlyPutsCells(const ProgramState& state, const TableFacts& facts);

  bool kept_ = false;
  bool repeatable_ = false;
  TableFacts facts_;
  std::array<DriveRecord, kDriveCount> records_{};  // the drawn rows' alone
  Text currentDrive_;
  RunOptions options_;
  ConsoleStart start_;
  std::uint64_t scrollsAtStart_ = 0;
  int endColumn_ = 1;
  int endRow_ = 1;
  std::uint8_t endAttribute_ = 0;
};

}  // namespace tarvole
