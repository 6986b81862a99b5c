#pragma once
// The console on the user's real terminal (or a pipe or file). Only a factory here:
// the terminal and termios headers stay in the .cpp files.
#include <functional>
#include <memory>
#include <string>

#include "platform/Console.h"

namespace tarvole {

// Where the console writes and reads, and what it is told about the terminal.
struct TerminalSetup {
  int outputFd = 1;
  // -1: the controlling terminal (/dev/tty), or standard input without one.
  int keyboardFd = -1;
  // Where a note about the terminal goes (standard error).
  int noteFd = 2;
  // TERM; an empty value (or "dumb") means no terminal control at all.
  std::string term;
  // The locale's character set, as nl_langinfo(CODESET) names it.
  std::string codeset = "UTF-8";
  // NO_COLOR set and not empty: glyphs and cursor, no colour.
  bool noColour = false;
  // COLORTERM ("truecolor" or "24bit": the terminal takes 24-bit colour) and
  // TARVOLE_PALETTE ("terminal": the terminal's own 16 colours rather than
  // the DOS palette's).
  std::string colorTerm;
  std::string paletteChoice;
  // Standard output was closed when the program started: nothing written to
  // it can arrive.
  bool outputClosed = false;
  // The process-wide signal, atexit and terminate handlers (off in tests that
  // run many consoles in one process).
  bool installHandlers = true;
};

// Keeps the three standard descriptors taken, a closed one by /dev/null, so
// that no file the program opens later lands on one of them (the table would
// be written into it). Called first thing; the console learns from it that
// standard output was closed.
void ReserveStandardStreams();

TerminalSetup TerminalSetupFromEnvironment();

// Takes the terminal (or notes that there is none) and installs the handlers that
// give it back at every way out. The terminal is given back when the console is
// destroyed.
//
// `meanwhile` is what the program has to do before it draws: it runs once,
// once the terminal is taken. (It returns true when it wrote on the terminal;
// the console moves from wherever the cursor then stands, so that changes
// nothing.)
using Meanwhile = std::function<bool()>;
std::unique_ptr<Console> OpenTerminalConsole(const Meanwhile& meanwhile = {});
std::unique_ptr<Console> OpenTerminalConsole(const TerminalSetup& setup, const Meanwhile& meanwhile = {});

// Writes what is still to be written, gives the terminal back and ends the
// console. False when standard output refused bytes (a closed pipe is no
// failure: its reader has all it wanted), after saying so on standard error.
bool CloseTerminalConsole(std::unique_ptr<Console> console);

// A line for the user on standard error (the line end included), turned from
// UTF-8 into the locale's character set.
void TellOnStandardError(const std::string& utf8);
// "tarvole: erreur d'écriture: ", then `what` and ": " when given, then the
// system's French wording of `error`, on standard error.
void TellWriteError(int error, const std::string& what = "");

}  // namespace tarvole
