#pragma once
// What the user's terminal can do, read once from terminfo, and the byte
// strings the console sends for it. No terminal header leaks out of here.
#include <cstdint>
#include <optional>
#include <string>

namespace tarvole {

struct TerminalCapabilities {
  // Entry name as given by TERM.
  std::string name;
  int colours = 0;          // 0: no colour at all
  bool autowrap = false;    // am
  bool eatsNewline = false; // xenl: a write in the last column waits before wrapping
  std::string cursorAddress;  // cup, still with its parameters
  std::string resetAttributes, bold, blink;
  std::string foreground[8], background[8];   // ANSI colours 0..7
  std::string brightForeground[8];            // ANSI 8..15; empty on 8-colour terminals
  std::string hideCursor, showCursor;
  std::string enterAlternate, leaveAlternate; // smcup, rmcup
  std::string autowrapOff, autowrapOn;        // rmam, smam
  std::string bell;
  std::string cursorQuery;                    // u7
  std::string syncBegin, syncEnd;             // from the extended Sync capability

  // The bytes that move the cursor to a 1-based row and column.
  std::string MoveTo(int row, int column) const;
  // The DECRQM answer said the terminal holds synchronized-output mode 2026.
  void UseSynchronizedOutput();
};

// Reads the terminfo entry; nothing when the entry is missing, is "dumb", or
// cannot address the cursor (then the console writes plain text).
std::optional<TerminalCapabilities> LoadTerminalCapabilities(const std::string& term);

// DOS colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, +8 bright) to the ANSI number (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, +8 bright).
constexpr int DosToAnsiColour(int dos) {
  return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2) | (dos & 8);
}

// The bytes that change the terminal's pen from one DOS attribute to another
// (nullopt: the pen is unknown). Bright text on an 8-colour terminal is bold; the
// blink bit blinks where the terminal can.
std::string AttributeChange(const TerminalCapabilities& caps, std::optional<std::uint8_t> from,
                            std::uint8_t to);

}  // namespace tarvole
