#include "pictures/WrittenCells.h"

namespace tarvole::testing {

// As the terminal console sends them: a cell the program wrote goes out in its
// own colours, blanks included; one only cleared or scrolled in with the
// start-up attribute is left in the terminal's.
bool ProgramWrote(const ScreenShot& shot, int column, int row) {
  return !shot.screen.KeepsStartupLook(column, row);
}

}  // namespace tarvole::testing
