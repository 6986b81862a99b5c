#pragma once
// What a tmux pane's terminal must look like after the program, however it ended.
#include "support/Tmux.h"
#include "support/VtParser.h"

namespace tarvole::testing {

// Cooked modes with echo, a visible cursor, autowrap, the main screen, and the
// shell's next text in the default colours. Blanks the program drew may keep theirs.
void ExpectTerminalGivenBack(TmuxSession& tmux);

// The pane's visible cells as tmux holds them, colours included, trailing
// blanks and all.
VtParser PaneCells(const TmuxSession& tmux);

}  // namespace tarvole::testing
