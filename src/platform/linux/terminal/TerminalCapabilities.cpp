#include "platform/linux/terminal/TerminalCapabilities.h"

#include <string_view>

#include "platform/linux/terminal/TerminfoEntry.h"
#include "platform/linux/terminal/TerminfoFormat.h"

namespace tarvole {
namespace {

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

// A compiled entry of the terminfo database.
class EntrySource final : public CapabilitySource {
 public:
  explicit EntrySource(const TerminfoEntry& entry) : entry_(entry) {}
  const char* Raw(const char* name) const override { return entry_.String(name); }
  bool Flag(const char* name) const override { return entry_.Flag(name); }
  int Number(const char* name) const override { return entry_.Number(name); }
  std::string Sent(const char* raw) const override { return raw != nullptr ? TerminfoWithoutPadding(raw) : ""; }
  std::string WithParameter(const char* cap, int value) const override {
    return cap != nullptr ? TerminfoWithoutPadding(TerminfoFormat(cap, value)) : "";
  }

 private:
  const TerminfoEntry& entry_;
};

// The built-in column of the rows.
class BuiltInSource final : public CapabilitySource {
 public:
  const char* Raw(const char* name) const override {
    for (const StringRow& row : kStringRows) {
      if (std::string_view(row.name) == name) return row.ansi;
    }
    return nullptr;
  }
  bool Flag(const char* name) const override {
    for (const FlagRow& row : kFlagRows) {
      if (std::string_view(row.name) == name) return row.ansi;
    }
    return false;
  }
  int Number(const char* name) const override { return std::string_view(name) == "colors" ? kAnsiColours : -1; }
  std::string Sent(const char* raw) const override { return raw != nullptr ? raw : ""; }
  std::string WithParameter(const char* cap, int value) const override {
    return cap != nullptr ? TerminfoFormat(cap, value) : "";
  }
};

// An entry of 2^24 colours numbers them by their 24-bit value.
constexpr int kDirectColours = 1 << 24;

void ReadColours(const CapabilitySource& source, Caps& caps) {
  const int colours = source.Number("colors");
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

void ReadLineDrawing(const CapabilitySource& source, Caps& caps) {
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

}  // namespace

// The rows read from one source, then the rules that tie capabilities together.
TerminalCapabilities DescribeTerminal(const CapabilitySource& source, const std::string& term) {
  Caps caps;
  caps.name = term;
  for (const StringRow& row : kStringRows) {
    if (row.field == nullptr) continue;
    const char* raw = source.Raw(row.name);
    caps.*row.field = row.parameters ? std::string(raw != nullptr ? raw : "") : source.Sent(raw);
  }
  for (const FlagRow& row : kFlagRows) caps.*row.field = source.Flag(row.name);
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

std::string TerminalCapabilities::MoveTo(int row, int column) const {
  return TerminfoWithoutPadding(TerminfoFormat(cursorAddress.c_str(), row - 1, column - 1));
}

std::string TerminalCapabilities::WithParameter(const std::string& cap, int value) const {
  if (cap.empty()) return {};
  return TerminfoWithoutPadding(TerminfoFormat(cap.c_str(), value));
}

std::optional<TerminalCapabilities> LoadTerminalCapabilities(const std::string& term, bool* missing) {
  if (missing != nullptr) *missing = false;
  if (term.empty() || term == "dumb") return std::nullopt;
  const auto entry = TerminfoEntry::Find(term);
  if (!entry) {
    if (missing != nullptr) *missing = true;
    return std::nullopt;
  }
  // As terminfo itself: a generic entry is no terminal unless it can still
  // address its screen, and a hardcopy one is none either.
  const bool addresses = entry->String("cup") != nullptr || (entry->String("cud1") != nullptr && entry->String("home") != nullptr);
  if (entry->Flag("gn") && !(addresses && entry->String("clear") != nullptr)) {
    if (missing != nullptr) *missing = true;
    return std::nullopt;
  }
  if (entry->Flag("hc")) return std::nullopt;
  TerminalCapabilities caps = DescribeTerminal(EntrySource(*entry), term);
  if (caps.cursorAddress.empty()) return std::nullopt;
  return caps;
}

TerminalCapabilities BuiltInAnsiCapabilities(const std::string& term) {
  TerminalCapabilities caps = DescribeTerminal(BuiltInSource(), term);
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
