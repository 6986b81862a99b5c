#pragma once
// The console on the user's real terminal (or a pipe or file). Only a factory here:
// the terminal and termios headers stay in the .cpp files.
#include <memory>
#include <string>

#include "platform/Console.h"

namespace tarvole {

// Where the console writes and reads, and what it is told about the terminal.
struct TerminalSetup {
  int outputFd = 1;
  // -1: the controlling terminal (/dev/tty), or standard input without one.
  int keyboardFd = -1;
  // TERM; an empty value (or "dumb") means no terminal control at all.
  std::string term;
  // NO_COLOR set and not empty: glyphs and cursor, no colour.
  bool noColour = false;
  // The process-wide signal, atexit and terminate handlers (off in tests that
  // run many consoles in one process).
  bool installHandlers = true;
  // How long the terminal may take to say where its cursor is.
  int cursorQueryMs = 250;
};

TerminalSetup TerminalSetupFromEnvironment();

// Takes the terminal (or notes that there is none) and installs the handlers that
// give it back at every way out. The terminal is given back when the console is
// destroyed.
std::unique_ptr<Console> OpenTerminalConsole();
std::unique_ptr<Console> OpenTerminalConsole(const TerminalSetup& setup);

}  // namespace tarvole
