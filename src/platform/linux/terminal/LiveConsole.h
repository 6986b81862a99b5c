#pragma once
// The console drawn live on the user's terminal: the screen model mirrored by
// the renderer after every change the program waits on, the help page on the
// terminal's second screen, resizes followed, and the terminal given back at
// every way out with the prompt on a fresh line below what was drawn.
#include <memory>
#include <optional>

#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalConsoleBase.h"

namespace tarvole {

struct WindowSize {
  int columns = 80;
  int rows = 25;
};
// Nothing where fd is no terminal (then `terminal` is false) or the terminal
// does not know its size.
std::optional<WindowSize> QueryWindowSize(int fd, bool* terminal = nullptr);

// `meanwhile` runs while the terminal answers where its cursor is.
std::unique_ptr<TerminalConsoleBase> MakeLiveConsole(const TerminalSetup& setup, KeyboardSource keyboard,
                                                     TerminalCapabilities caps, WindowSize size,
                                                     const Meanwhile& meanwhile = {});

}  // namespace tarvole
