#include "platform/linux/terminal/TerminalCapabilities.h"

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; this one collides with a field.
#undef bell

namespace tarvole {
namespace {

// terminfo answers (char*)-1 for a name that is not a string capability and
// nullptr for an absent one; both mean "cannot".
std::string StringCap(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

std::string WithParameter(const std::string& cap, int value) {
  if (cap.empty()) return {};
  const char* out = tiparm(cap.c_str(), value);
  return out != nullptr ? out : std::string();
}

}  // namespace

std::string TerminalCapabilities::MoveTo(int row, int column) const {
  const char* out = tiparm(cursorAddress.c_str(), row - 1, column - 1);
  return out != nullptr ? out : std::string();
}

void TerminalCapabilities::UseSynchronizedOutput() {
  if (!syncBegin.empty()) return;
  syncBegin = "\x1b[?2026h";
  syncEnd = "\x1b[?2026l";
}

std::optional<TerminalCapabilities> LoadTerminalCapabilities(const std::string& term) {
  if (term.empty() || term == "dumb") return std::nullopt;
  int error = 0;
  // The fd only serves the size queries of setupterm, which we do not use.
  if (setupterm(term.c_str(), -1, &error) != OK) return std::nullopt;
  TerminalCapabilities caps;
  caps.name = term;
  caps.cursorAddress = StringCap("cup");
  const int colours = tigetnum("colors");
  caps.colours = colours > 0 ? colours : 0;
  caps.autowrap = tigetflag("am") > 0;
  caps.eatsNewline = tigetflag("xenl") > 0;
  caps.resetAttributes = StringCap("sgr0");
  caps.bold = StringCap("bold");
  caps.blink = StringCap("blink");
  const std::string setaf = StringCap("setaf");
  const std::string setab = StringCap("setab");
  if (setaf.empty() || setab.empty() || caps.resetAttributes.empty()) caps.colours = 0;
  if (caps.colours >= 8) {
    for (int i = 0; i < 8; ++i) {
      caps.foreground[i] = WithParameter(setaf, i);
      caps.background[i] = WithParameter(setab, i);
      if (caps.colours >= 16) caps.brightForeground[i] = WithParameter(setaf, i + 8);
    }
  } else {
    caps.colours = 0;
  }
  caps.hideCursor = StringCap("civis");
  caps.showCursor = StringCap("cnorm");
  caps.enterAlternate = StringCap("smcup");
  caps.leaveAlternate = StringCap("rmcup");
  caps.autowrapOff = StringCap("rmam");
  caps.autowrapOn = StringCap("smam");
  if (caps.autowrapOn.empty()) caps.autowrapOff.clear();
  caps.bell = StringCap("bel");
  caps.cursorQuery = StringCap("u7");
  const std::string sync = StringCap("Sync");
  if (!sync.empty()) {
    caps.syncBegin = WithParameter(sync, 1);
    caps.syncEnd = WithParameter(sync, 0);
  }
  del_curterm(cur_term);
  if (caps.cursorAddress.empty()) return std::nullopt;
  return caps;
}

std::string AttributeChange(const TerminalCapabilities& caps, std::optional<std::uint8_t> from,
                            std::uint8_t to) {
  if (caps.colours == 0) return {};
  if (from && *from == to) return {};
  const int fg = to & 0x0F;
  const int bg = (to >> 4) & 0x07;
  const bool eightColours = caps.colours < 16;
  const bool wantBold = eightColours && fg >= 8 && !caps.bold.empty();
  const bool wantBlink = (to & 0x80) != 0 && !caps.blink.empty();
  std::string out;
  bool fresh = !from.has_value();
  if (from) {
    const int oldFg = *from & 0x0F;
    const bool hadBold = eightColours && oldFg >= 8 && !caps.bold.empty();
    const bool hadBlink = (*from & 0x80) != 0 && !caps.blink.empty();
    // Bold and blink have no "off" of their own in terminfo: only the reset.
    if ((hadBold && !wantBold) || (hadBlink && !wantBlink)) fresh = true;
  }
  if (fresh) out += caps.resetAttributes;
  const int oldFg = from ? (*from & 0x0F) : -1;
  const int oldBg = from ? ((*from >> 4) & 0x07) : -1;
  const bool hadBold = !fresh && eightColours && oldFg >= 8 && !caps.bold.empty();
  const bool hadBlink = !fresh && (*from & 0x80) != 0 && !caps.blink.empty();
  if (wantBold && !hadBold) out += caps.bold;
  if (wantBlink && !hadBlink) out += caps.blink;
  const int ansi = DosToAnsiColour(fg);
  if (fresh || oldFg != fg) {
    if (ansi >= 8 && !caps.brightForeground[ansi - 8].empty()) {
      out += caps.brightForeground[ansi - 8];
    } else {
      out += caps.foreground[ansi & 7];
    }
  }
  if (fresh || oldBg != bg) out += caps.background[DosToAnsiColour(bg)];
  return out;
}

}  // namespace tarvole
