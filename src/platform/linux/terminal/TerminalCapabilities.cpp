#include "platform/linux/terminal/TerminalCapabilities.h"

#include <curses.h>
#include <term.h>
// term.h names every capability as a macro; these collide with fields.
#undef bell
#undef lines
#undef columns

#include <string_view>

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

// SGR 90-97: what the 16-colour entries send for the bright colours and what
// nearly every colour terminal takes, where bold would only brighten on some.
std::string BrightForeground(int ansi) { return "\x1b[9" + std::to_string(ansi) + "m"; }

using Caps = TerminalCapabilities;

// Every capability the console uses, once: its terminfo name, the field it
// fills (none: the rules below read it), whether the field keeps it with its
// parameters rather than as sent, and the value the built-in ANSI description
// gives it (none: that description lacks it). The built-in description is
// then an entry of our own, read by the same rules.
struct StringRow {
  const char* name;
  std::string Caps::*field;
  const char* ansi;
  bool parameters = false;
};
constexpr StringRow kStringRows[] = {
    {"cup", &Caps::cursorAddress, "\x1b[%i%p1%d;%p2%dH", true},
    {"cuu", &Caps::upBy, "\x1b[%p1%dA", true},
    {"cud", &Caps::downBy, "\x1b[%p1%dB", true},
    {"cuf", &Caps::rightBy, "\x1b[%p1%dC", true},
    {"cr", &Caps::carriageReturn, "\r"},
    {"cub", &Caps::leftBy, "\x1b[%p1%dD", true},
    {"hpa", &Caps::columnAddress, "\x1b[%i%p1%dG", true},
    {"sgr0", &Caps::resetAttributes, "\x1b[m"},
    {"blink", &Caps::blink, "\x1b[5m"},
    {"setaf", &Caps::setForeground, "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m", true},
    {"setab", &Caps::setBackground, "\x1b[4%p1%dm", true},
    {"civis", &Caps::hideCursor, "\x1b[?25l"},
    {"cnorm", &Caps::showCursor, "\x1b[?25h"},
    {"smcup", &Caps::enterAlternate, "\x1b[?1049h"},
    {"rmcup", &Caps::leaveAlternate, "\x1b[?1049l"},
    {"rmam", &Caps::autowrapOff, "\x1b[?7l"},
    {"smam", &Caps::autowrapOn, "\x1b[?7h"},
    {"clear", &Caps::clearScreen, "\x1b[H\x1b[2J"},
    {"el", &Caps::clearToLineEnd, "\x1b[K"},
    {"sc", &Caps::saveCursor, "\x1b" "7"},
    {"rc", &Caps::restoreCursor, "\x1b" "8"},
    {"bel", &Caps::bell, "\x07"},
    // The extended capability of terminals that hold synchronized output.
    {"Sync", nullptr, nullptr},
    // The VT100 set in G0, as xterm's own description has it.
    {"acsc", nullptr, "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
    {"smacs", &Caps::enterLineDrawing, "\x1b(0"},
    {"rmacs", &Caps::leaveLineDrawing, "\x1b(B"},
    {"enacs", &Caps::enableLineDrawing, nullptr},
};

struct FlagRow {
  const char* name;
  bool Caps::*field;
  bool ansi;
};
constexpr FlagRow kFlagRows[] = {
    {"am", &Caps::autowrap, true},
    {"xenl", &Caps::eatsNewline, true},
    // The extended flag of entries whose colour numbers are 24-bit values.
    {"RGB", &Caps::directColour, false},
};

constexpr int kAnsiColours = 16;

// Where a description's values come from: the terminfo entry set as the
// current one, or the built-in column of the rows.
class Source {
 public:
  explicit Source(bool terminfo) : terminfo_(terminfo) {}

  const char* Raw(const char* name) const {
    if (terminfo_) return RawCap(name);
    for (const StringRow& row : kStringRows) {
      if (std::string_view(row.name) == name) return row.ansi;
    }
    return nullptr;
  }
  bool Flag(const FlagRow& row) const { return terminfo_ ? tigetflag(row.name) > 0 : row.ansi; }
  int Colours() const { return terminfo_ ? tigetnum("colors") : kAnsiColours; }
  // The bytes as sent: terminfo's padding honoured; the built-in rows have none.
  std::string Sent(const char* raw) const {
    if (raw == nullptr) return {};
    return terminfo_ ? Padded(raw) : std::string(raw);
  }
  std::string WithParameter(const char* cap, int value) const {
    if (cap == nullptr) return {};
    return Sent(tiparm(cap, value));
  }

 private:
  bool terminfo_;
};

// An entry of 2^24 colours numbers them by their 24-bit value.
constexpr int kDirectColours = 1 << 24;

void ReadColours(const Source& source, Caps& caps) {
  const int colours = source.Colours();
  caps.colours = colours > 0 ? colours : 0;
  if (caps.colours >= kDirectColours) caps.directColour = true;
  const char* setaf = source.Raw("setaf");
  const char* setab = source.Raw("setab");
  if (setaf == nullptr || setab == nullptr || caps.resetAttributes.empty() || caps.colours < 8) caps.colours = 0;
  if (caps.colours < 8) {
    caps.setForeground.clear();
    caps.setBackground.clear();
    caps.directColour = false;
    return;
  }
  for (int i = 0; i < 8; ++i) {
    caps.foreground[static_cast<std::size_t>(i)] = source.WithParameter(setaf, i);
    caps.background[static_cast<std::size_t>(i)] = source.WithParameter(setab, i);
    // A direct-colour entry would read 8..15 as 24-bit values, all but black.
    caps.foreground[static_cast<std::size_t>(i + 8)] =
        caps.colours >= 16 && !caps.directColour ? source.WithParameter(setaf, i + 8) : BrightForeground(i);
  }
}

void ReadLineDrawing(const Source& source, Caps& caps) {
  const char* pairs = source.Raw("acsc");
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

// The rows read from one source, then the rules that tie capabilities together.
Caps Describe(const Source& source, const std::string& term) {
  Caps caps;
  caps.name = term;
  for (const StringRow& row : kStringRows) {
    if (row.field == nullptr) continue;
    const char* raw = source.Raw(row.name);
    caps.*row.field = row.parameters ? std::string(raw != nullptr ? raw : "") : source.Sent(raw);
  }
  for (const FlagRow& row : kFlagRows) caps.*row.field = source.Flag(row);
  ReadColours(source, caps);
  // Half of a pair is no use: autowrap off needs its way back on, a saved
  // cursor its restore.
  if (caps.autowrapOn.empty()) caps.autowrapOff.clear();
  if (caps.restoreCursor.empty()) caps.saveCursor.clear();
  if (const char* sync = source.Raw("Sync")) {
    caps.syncBegin = source.WithParameter(sync, 1);
    caps.syncEnd = source.WithParameter(sync, 0);
  }
  ReadLineDrawing(source, caps);
  return caps;
}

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

std::string TerminalCapabilities::WithParameter(const std::string& cap, int value) const {
  if (cap.empty()) return {};
  const char* out = tiparm(cap.c_str(), value);
  if (out == nullptr) return {};
  if (!entry) return out;
  TERMINAL* previous = set_curterm(static_cast<TERMINAL*>(entry.get()));
  std::string padded = Padded(out);
  set_curterm(previous);
  return padded;
}

std::optional<TerminalCapabilities> LoadTerminalCapabilities(const std::string& term, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (term.empty() || term == "dumb") return std::nullopt;
  int error = 0;
  TERMINAL* previous = cur_term;
  // The fd only serves the size and mode questions of setupterm, which are
  // not used: the console asks the size of its own output, and the size
  // from the environment is not wanted either.
  use_env(FALSE);
  if (setupterm(term.c_str(), -1, &error) != OK) {
    if (missing != nullptr) *missing = error <= 0;
    return std::nullopt;
  }
  TERMINAL* entry = cur_term;
  TerminalCapabilities caps = Describe(Source(true), term);
  caps.entry = std::shared_ptr<void>(entry, [](void* e) { del_curterm(static_cast<TERMINAL*>(e)); });
  set_curterm(previous);
  if (caps.cursorAddress.empty()) return std::nullopt;
  return caps;
}

TerminalCapabilities BuiltInAnsiCapabilities(const std::string& term) {
  TerminalCapabilities caps = Describe(Source(false), term);
  caps.builtIn = true;
  return caps;
}

std::size_t SgrJoiner::SgrStart(std::string_view sequence) {
  constexpr auto kNone = std::string_view::npos;
  // sgr0 may choose the ASCII character set first: ESC ( B.
  const bool charset = sequence.size() >= 3 && sequence[0] == '\x1b' && (sequence[1] == '(' || sequence[1] == ')');
  const std::size_t at = charset ? 3 : 0;
  if (sequence.size() < at + 3 || sequence.substr(at, 2) != "\x1b[" || sequence.back() != 'm') return kNone;
  for (const char c : sequence.substr(at + 2, sequence.size() - at - 3)) {
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return kNone;
  }
  return at;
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
  SgrJoiner joined(out);
  if (fresh) {
    joined.Add(caps.resetAttributes);
    if (reset != nullptr) *reset = true;
  }
  const bool keep = known && !fresh;
  if (wantBlink && !(keep && hadBlink)) joined.Add(caps.blink);
  if (!keep || (*from & 0x0F) != fg) joined.Add(caps.foreground[static_cast<std::size_t>(DosToAnsiColour(fg))]);
  if (!keep || ((*from >> 4) & 0x07) != bg) {
    joined.Add(caps.background[static_cast<std::size_t>(DosToAnsiColour(bg))]);
  }
  joined.Finish();
  return out;
}

void SgrJoiner::Add(std::string_view sequence) {
  const std::size_t at = SgrStart(sequence);
  if (at == std::string_view::npos) {
    Finish();
    out_ += sequence;
    return;
  }
  if (at > 0) {
    Finish();
    out_ += sequence.substr(0, at);
  }
  const std::string_view params = sequence.substr(at + 2, sequence.size() - at - 3);
  if (!open_) {
    params_ = params;
    open_ = true;
    return;
  }
  // An empty list means 0, the reset, which a longer list must say.
  if (params_.empty()) params_ = "0";
  params_ += ';';
  params_ += params.empty() ? std::string_view("0") : params;
}

void SgrJoiner::Finish() {
  if (!open_) return;
  out_ += "\x1b[";
  out_ += params_;
  out_ += 'm';
  params_.clear();
  open_ = false;
}

}  // namespace tarvole
