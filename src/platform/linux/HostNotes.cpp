/*
 * Converts each CP437 note to UTF-8 for standard error.
 */
#include "platform/linux/HostNotes.h"

#include "platform/Cp437.h"
#include "platform/linux/terminal/TerminalConsole.h"

namespace tarvole {

// The newline is added here, so `line` needs none.
void HostNotes::Tell(const Text& line) { TellOnStandardError(Cp437ToUtf8(line) + "\n"); }

}  // namespace tarvole
