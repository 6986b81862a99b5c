#pragma once
// The console of a run nobody watches live: output to a pipe or a file, or a
// terminal without cursor control (TERM dumb or unset). Nothing is sent while
// the program draws; at the end the rows it drew are written as plain lines in
// the locale's character set, trailing blanks trimmed, none lost to scrolling.
#include <memory>

#include "platform/linux/terminal/TerminalConsoleBase.h"

namespace tarvole {

std::unique_ptr<TerminalConsoleBase> MakeTranscriptConsole(const TerminalSetup& setup, KeyboardSource keyboard);

}  // namespace tarvole
