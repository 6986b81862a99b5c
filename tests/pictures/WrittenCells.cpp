#include "pictures/WrittenCells.h"

namespace tarvole::testing {

// The model keeps no record of which cells were written, so a blank in the
// start-up attribute is taken for one the program never touched: the terminal
// console leaves those in the terminal's own colours too. A cleared screen is the
// program's from corner to corner, as the terminal console paints it.
bool ProgramWrote(const ScreenShot& shot, int column, int row) {
  if (shot.Cleared(column, row)) return true;
  const Cell& cell = shot.screen.At(column, row);
  return !(cell.character == ' ' && cell.attribute == shot.screen.StartupAttribute());
}

}  // namespace tarvole::testing
