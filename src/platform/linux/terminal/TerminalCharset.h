#pragma once
// The bytes each CP437 glyph takes in the character set of the user's locale:
// UTF-8 as a rule; in an 8-bit locale (ISO-8859-1, -15, KOI8-R, ...) the
// locale's own byte, and where it has none a stand-in of one cell: the
// terminal's line-drawing set or + - | for the frame, a plain letter for an
// accented one.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/TextScreen.h"

namespace tarvole {

struct TerminalCapabilities;

class TerminalCharset {
 public:
  struct Glyph {
    std::string bytes;
    bool lineDrawing = false;  // bytes are in the terminal's line-drawing set
    std::string plain;         // the same glyph outside the line-drawing set
  };

  static const TerminalCharset& Utf8();
  // codeset as nl_langinfo(CODESET) names it. caps: the terminal whose
  // line-drawing set may draw the frame, or nullptr (a file, a pipe).
  static TerminalCharset For(const std::string& codeset, const TerminalCapabilities* caps);

  bool IsUtf8() const { return utf8_; }
  bool UsesLineDrawing() const { return lineDrawing_; }
  const Glyph& Of(std::uint8_t byte) const { return glyphs_[byte]; }
  // A whole UTF-8 text (a message of the program's) in this character set.
  std::string FromUtf8(std::string_view utf8) const;

 private:
  TerminalCharset() = default;
  bool utf8_ = true;
  bool lineDrawing_ = false;
  std::array<Glyph, 256> glyphs_;
};

// The character set of the locale the user runs the program in (LC_ALL,
// LC_CTYPE, LANG). The C and POSIX locales, and a locale that is not installed,
// give UTF-8: they are what scripts and bare systems run under, on terminals
// that are UTF-8 nearly everywhere, and plain ASCII would lose the frame.
std::string LocaleCodeset();

// Without colour, the bar's free cells (■ in cyan, or dark grey on a host row)
// would look like the used ones: they show as ░, so the bar still reads.
std::uint8_t GlyphWithoutColour(const Cell& cell);

}  // namespace tarvole
