#include "platform/linux/terminal/TerminalCapabilities.h"

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; these collide with fields.
#undef bell
#undef lines
#undef columns

namespace tarvole {
namespace {

// terminfo answers (char*)-1 for a name that is not a string capability and
// nullptr for an absent one; both mean "cannot".
const char* RawCap(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// tputs hands its bytes to a plain function; this is where they go.
thread_local std::string* g_padded = nullptr;
int CollectByte(int c) {
  g_padded->push_back(static_cast<char>(c));
  return c;
}

// A finished capability string through terminfo's output routine, with the
// current entry set: padding becomes the delay or pad bytes the entry asks for.
std::string Padded(const char* raw) {
  if (raw == nullptr) return {};
  std::string out;
  g_padded = &out;
  tputs(raw, 1, CollectByte);
  g_padded = nullptr;
  return out;
}

std::string StringCap(const char* name) { return Padded(RawCap(name)); }

std::string WithParameter(const char* cap, int value) {
  if (cap == nullptr) return {};
  return Padded(tiparm(cap, value));
}

void ReadLineDrawing(TerminalCapabilities& caps) {
  const char* pairs = RawCap("acsc");
  caps.enterLineDrawing = StringCap("smacs");
  caps.leaveLineDrawing = StringCap("rmacs");
  caps.enableLineDrawing = StringCap("enacs");
  if (pairs == nullptr || !caps.HasLineDrawing()) {
    caps.enterLineDrawing.clear();
    caps.leaveLineDrawing.clear();
    return;
  }
  for (const char* p = pairs; p[0] != '\0' && p[1] != '\0'; p += 2) {
    const auto letter = static_cast<unsigned char>(p[0]);
    if (letter < caps.lineDrawing.size()) caps.lineDrawing[letter] = p[1];
  }
}

// SGR 90-97: what the 16-colour entries send for the bright colours and what
// nearly every colour terminal takes, where bold would only brighten on some.
std::string BrightForeground(int ansi) { return "\x1b[9" + std::to_string(ansi) + "m"; }

}  // namespace

std::string TerminalCapabilities::MoveTo(int row, int column) const {
  const char* out = tiparm(cursorAddress.c_str(), row - 1, column - 1);
  if (out == nullptr) return {};
  if (!entry) return out;
  TERMINAL* previous = set_curterm(static_cast<TERMINAL*>(entry.get()));
  std::string padded = Padded(out);
  set_curterm(previous);
  return padded;
}

void TerminalCapabilities::UseSynchronizedOutput() {
  if (!syncBegin.empty()) return;
  syncBegin = "\x1b[?2026h";
  syncEnd = "\x1b[?2026l";
}

std::optional<TerminalCapabilities> LoadTerminalCapabilities(const std::string& term, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (term.empty() || term == "dumb") return std::nullopt;
  int error = 0;
  TERMINAL* previous = cur_term;
  // The fd only serves the size queries of setupterm, which are not used.
  if (setupterm(term.c_str(), -1, &error) != OK) {
    if (missing != nullptr) *missing = error <= 0;
    return std::nullopt;
  }
  TERMINAL* entry = cur_term;
  TerminalCapabilities caps;
  caps.name = term;
  caps.entry = std::shared_ptr<void>(entry, [](void* e) { del_curterm(static_cast<TERMINAL*>(e)); });
  if (const char* cup = RawCap("cup")) caps.cursorAddress = cup;
  const int colours = tigetnum("colors");
  caps.colours = colours > 0 ? colours : 0;
  caps.autowrap = tigetflag("am") > 0;
  caps.eatsNewline = tigetflag("xenl") > 0;
  caps.resetAttributes = StringCap("sgr0");
  caps.blink = StringCap("blink");
  const char* setaf = RawCap("setaf");
  const char* setab = RawCap("setab");
  if (setaf == nullptr || setab == nullptr || caps.resetAttributes.empty() || caps.colours < 8) caps.colours = 0;
  if (caps.colours >= 8) {
    for (int i = 0; i < 8; ++i) {
      caps.foreground[static_cast<std::size_t>(i)] = WithParameter(setaf, i);
      caps.background[static_cast<std::size_t>(i)] = WithParameter(setab, i);
      caps.foreground[static_cast<std::size_t>(i + 8)] =
          caps.colours >= 16 ? WithParameter(setaf, i + 8) : BrightForeground(i);
    }
  }
  caps.hideCursor = StringCap("civis");
  caps.showCursor = StringCap("cnorm");
  caps.enterAlternate = StringCap("smcup");
  caps.leaveAlternate = StringCap("rmcup");
  caps.autowrapOff = StringCap("rmam");
  caps.autowrapOn = StringCap("smam");
  if (caps.autowrapOn.empty()) caps.autowrapOff.clear();
  caps.clearScreen = StringCap("clear");
  caps.clearToLineEnd = StringCap("el");
  caps.saveCursor = StringCap("sc");
  caps.restoreCursor = StringCap("rc");
  if (caps.restoreCursor.empty()) caps.saveCursor.clear();
  caps.bell = StringCap("bel");
  caps.cursorQuery = StringCap("u7");
  const char* sync = RawCap("Sync");
  if (sync != nullptr) {
    caps.syncBegin = WithParameter(sync, 1);
    caps.syncEnd = WithParameter(sync, 0);
  }
  ReadLineDrawing(caps);
  set_curterm(previous);
  if (caps.cursorAddress.empty()) return std::nullopt;
  return caps;
}

TerminalCapabilities BuiltInAnsiCapabilities(const std::string& term) {
  TerminalCapabilities caps;
  caps.name = term;
  caps.builtIn = true;
  caps.colours = 16;
  caps.autowrap = true;
  caps.eatsNewline = true;
  caps.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  caps.resetAttributes = "\x1b[m";
  caps.blink = "\x1b[5m";
  for (int i = 0; i < 8; ++i) {
    caps.foreground[static_cast<std::size_t>(i)] = "\x1b[3" + std::to_string(i) + "m";
    caps.foreground[static_cast<std::size_t>(i + 8)] = BrightForeground(i);
    caps.background[static_cast<std::size_t>(i)] = "\x1b[4" + std::to_string(i) + "m";
  }
  caps.hideCursor = "\x1b[?25l";
  caps.showCursor = "\x1b[?25h";
  caps.enterAlternate = "\x1b[?1049h";
  caps.leaveAlternate = "\x1b[?1049l";
  caps.autowrapOff = "\x1b[?7l";
  caps.autowrapOn = "\x1b[?7h";
  caps.clearScreen = "\x1b[H\x1b[2J";
  caps.clearToLineEnd = "\x1b[K";
  caps.saveCursor = "\x1b" "7";
  caps.restoreCursor = "\x1b" "8";
  caps.bell = "\x07";
  caps.cursorQuery = "\x1b[6n";
  // The VT100 set in G0, as xterm's own description has it.
  for (const char letter : std::string("`afgijklmnopqrstuvwxyz{|}~")) {
    caps.lineDrawing[static_cast<unsigned char>(letter)] = letter;
  }
  caps.enterLineDrawing = "\x1b(0";
  caps.leaveLineDrawing = "\x1b(B";
  return caps;
}

std::string AttributeChange(const TerminalCapabilities& caps, std::optional<Pen> from, std::uint8_t to, bool* reset) {
  if (reset != nullptr) *reset = false;
  if (caps.colours == 0) return {};
  if (from && *from == to) return {};
  const int fg = to & 0x0F;
  const int bg = (to >> 4) & 0x07;
  const bool wantBlink = (to & 0x80) != 0 && !caps.blink.empty();
  const bool fromTerminal = from && *from == kTerminalPen;
  const bool known = from && !fromTerminal;
  const bool hadBlink = known && (*from & 0x80) != 0 && !caps.blink.empty();
  // Blink has no "off" of its own in terminfo: only the reset.
  const bool fresh = !from || (hadBlink && !wantBlink);
  std::string out;
  if (fresh) {
    out += caps.resetAttributes;
    if (reset != nullptr) *reset = true;
  }
  const bool keep = known && !fresh;
  if (wantBlink && !(keep && hadBlink)) out += caps.blink;
  if (!keep || (*from & 0x0F) != fg) out += caps.foreground[static_cast<std::size_t>(DosToAnsiColour(fg))];
  if (!keep || ((*from >> 4) & 0x07) != bg) out += caps.background[static_cast<std::size_t>(DosToAnsiColour(bg))];
  return out;
}

}  // namespace tarvole
