#pragma once
// The console on the user's real terminal (or a pipe or file). Only a factory here:
// the terminal and termios headers stay in the .cpp files.
#include <memory>

#include "platform/Console.h"

namespace tarvole {

// Takes the terminal (or notes that there is none) and installs the handlers that
// give it back at every way out. The terminal is given back when the console is
// destroyed.
std::unique_ptr<Console> OpenTerminalConsole();

}  // namespace tarvole
