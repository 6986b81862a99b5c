#include "screen/TableDrawnFrom.h"

#include "screen/DriveRow.h"

namespace tarvole {

TableDrawnFrom::ConsoleStart TableDrawnFrom::StartOf(const Console& console) {
  const TextScreen& screen = console.Screen();
  return ConsoleStart{screen.CursorColumn(), screen.CursorRow(), static_cast<std::uint8_t>(screen.Attribute() & 0x70),
                      screen.Rows(), screen.Scrolling()};
}

// A row that clicks or rings as it is drawn, left undrawn, would leave the pass
// silent.
bool TableDrawnFrom::OnlyPutsCells(const ProgramState& state, const TableFacts& facts) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const RowFacts& row = facts.At(drive);
    if (row.drawn && DrawingRowSounds(row, state.driveTable.At(drive), state.options)) return false;
  }
  return true;
}

bool TableDrawnFrom::Matches(const ProgramState& state, const TableFacts& facts, const Text& currentDrive,
                             const Console& console) const {
  if (!kept_ || !repeatable_) return false;
  if (!(StartOf(console) == start_) || currentDrive != currentDrive_ || !(state.options == options_)) return false;
  if (!(facts == facts_)) return false;
  // The facts are the same, so the same drives have rows.
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto i = static_cast<std::size_t>(drive - kFirstDrive);
    if (facts.At(drive).drawn && !(state.driveTable.At(drive) == records_[i])) return false;
  }
  return true;
}

void TableDrawnFrom::KeepStart(const ProgramState& state, const TableFacts& facts, const Text& currentDrive,
                               const Console& console) {
  kept_ = false;
  repeatable_ = OnlyPutsCells(state, facts);
  facts_ = facts;
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto i = static_cast<std::size_t>(drive - kFirstDrive);
    records_[i] = facts.At(drive).drawn ? state.driveTable.At(drive) : DriveRecord{};
  }
  currentDrive_ = currentDrive;
  options_ = state.options;
  start_ = StartOf(console);
  scrollsAtStart_ = console.Screen().ScrollCount();
}

void TableDrawnFrom::KeepEnd(const Console& console) {
  const TextScreen& screen = console.Screen();
  // A drawing that scrolled the screen moved what it drew: drawn again, it
  // would move it once more.
  if (screen.ScrollCount() != scrollsAtStart_) repeatable_ = false;
  endColumn_ = screen.CursorColumn();
  endRow_ = screen.CursorRow();
  endAttribute_ = screen.Attribute();
  kept_ = true;
}

void TableDrawnFrom::LeaveConsoleAsDrawn(Console& console) const {
  console.MoveCursorTo(endColumn_, endRow_);
  console.Screen().SetAttribute(endAttribute_);
}

}  // namespace tarvole
