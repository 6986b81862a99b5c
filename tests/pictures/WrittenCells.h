#pragma once
#include "pictures/ScreenShot.h"

namespace tarvole::testing {

// Whether the terminal shows the program's colours in a cell, or its own
// default colours (a cell the program never wrote). The one place that decides.
bool ProgramWrote(const ScreenShot& shot, int column, int row);

}  // namespace tarvole::testing
