#pragma once
// What the user's terminal can do, read once from its terminfo entry, and the
// byte strings the console sends for it. Padding marks such as $<5> are left
// out of every string, as terminfo's own output routine leaves them out on a
// terminal of no known speed: they are never sent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvole {

struct TerminalCapabilities {
  // Entry name as given by TERM.
  std::string name;
  // TERM names no terminfo entry: the built-in ANSI description stands in.
  bool builtIn = false;
  int colours = 0;          // 0: no colour at all
  bool autowrap = false;    // am
  bool eatsNewline = false; // xenl: a write in the last column waits before wrapping
  std::string resetAttributes, blink;
  // ANSI colours 0..15 (8..15 the bright ones) and backgrounds 0..7.
  std::array<std::string, 16> foreground;
  std::array<std::string, 8> background;
  std::string hideCursor, showCursor;
  std::string enterAlternate, leaveAlternate; // smcup, rmcup
  std::string autowrapOff, autowrapOn;        // rmam, smam
  std::string clearScreen;                    // clear: blanks everything, cursor home
  std::string clearToLineEnd;                 // el
  std::string saveCursor, restoreCursor;      // sc, rc
  // Moves from where the cursor stands: cuu, cud, cuf (with their
  // parameters) and cr. Empty: the console moves only to absolute places.
  std::string upBy, downBy, rightBy, carriageReturn;
  bool HasRelativeMoves() const {
    return !upBy.empty() && !downBy.empty() && !rightBy.empty() && !carriageReturn.empty();
  }
  // cub and hpa, with their parameters: left by, and to a column of the
  // cursor's row; empty where the terminal has none. Shorter, at times, than
  // the moves above.
  std::string leftBy, columnAddress;
  std::string bell;
  std::string syncBegin, syncEnd;             // from the extended Sync capability
  // The line-drawing set (acsc, smacs, rmacs, enacs): the terminal's character
  // for each VT100 line-drawing letter, 0 where it has none.
  std::array<char, 128> lineDrawing{};
  std::string enterLineDrawing, leaveLineDrawing, enableLineDrawing;

  // The bytes that move the cursor to a 1-based row and column.
  std::string MoveTo(int row, int column) const;
  // A capability of one parameter (setaf, setab), its padding marks left out.
  std::string WithParameter(const std::string& cap, int value) const;
  bool HasLineDrawing() const { return !enterLineDrawing.empty() && !leaveLineDrawing.empty(); }

  std::string cursorAddress;  // cup, still with its parameters
  // setaf, setab, still with their parameters; empty without colour.
  std::string setForeground, setBackground;
  // The entry takes direct colour: 24-bit values as colour numbers (RGB).
  bool directColour = false;
};

// Where a description's values come from: a terminfo entry, the built-in
// description, or (in the tests, to compare) the terminfo library itself.
class CapabilitySource {
 public:
  virtual ~CapabilitySource() = default;
  // nullptr, false, -1: absent.
  virtual const char* Raw(const char* name) const = 0;
  virtual bool Flag(const char* name) const = 0;
  virtual int Number(const char* name) const = 0;
  // The bytes as sent; with one parameter put in first.
  virtual std::string Sent(const char* raw) const = 0;
  virtual std::string WithParameter(const char* cap, int value) const = 0;
};

// Every capability the console uses, read from one source, with the rules
// that tie them together.
TerminalCapabilities DescribeTerminal(const CapabilitySource& source, const std::string& term);

// Reads the terminfo entry; nothing when TERM is empty or "dumb", names no
// entry (then `missing` is set), or cannot address the cursor (then the
// console writes plain text).
std::optional<TerminalCapabilities> LoadTerminalCapabilities(const std::string& term, bool* missing = nullptr);

// The description of an ANSI terminal of today (xterm and its kin): for a TERM
// that terminfo does not know, on a terminal that almost surely is one.
TerminalCapabilities BuiltInAnsiCapabilities(const std::string& term);

// DOS colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, +8 bright) to the ANSI number (0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, +8 bright).
constexpr int DosToAnsiColour(int dos) {
  return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2) | (dos & 8);
}

// The pen of the terminal: a DOS attribute, or the terminal's own colours.
using Pen = std::int16_t;
constexpr Pen kTerminalPen = -1;

// Select Graphic Rendition sequences sent one after the other say what one
// sequence with all their parameters says: "\x1b[38;5;240m\x1b[48;5;16m" is
// "\x1b[38;5;240;48;5;16m". Sequences of any other form, padding included,
// go out as they are, between runs.
class SgrJoiner {
 public:
  explicit SgrJoiner(std::string& out) : out_(out) {}
  void Add(std::string_view sequence);
  // Ends the run under way: its sequence is written.
  void Finish();
  // Where the SGR itself begins in `sequence` (0, or 3 after a character
  // set choice); npos when it is none.
  static std::size_t SgrStart(std::string_view sequence);

 private:
  std::string& out_;
  std::string params_;
  bool open_ = false;
};

// The bytes that change the terminal's pen (nullopt: unknown) to a DOS
// attribute; `reset` tells whether they began with a full reset, which on some
// terminals also leaves the line-drawing set.
std::string AttributeChange(const TerminalCapabilities& caps, std::optional<Pen> from, std::uint8_t to,
                            bool* reset = nullptr);

}  // namespace tarvole
