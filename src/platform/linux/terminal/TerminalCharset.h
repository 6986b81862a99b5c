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
  // One character's bytes, four at most, kept in place: a whole set is then
  // one block, copied without a string to allocate or copy each.
  class Bytes {
   public:
    Bytes() = default;
    explicit Bytes(std::string_view text) { Assign(text); }
    void Assign(std::string_view text) {
      size_ = static_cast<std::uint8_t>(text.size() < sizeof data_ ? text.size() : sizeof data_);
      for (std::size_t i = 0; i < size_; ++i) data_[i] = text[i];
    }
    std::string_view View() const { return {data_, size_}; }
    operator std::string_view() const { return View(); }
    bool Empty() const { return size_ == 0; }

   private:
    char data_[4] = {};
    std::uint8_t size_ = 0;
  };
  struct Glyph {
    Bytes bytes;
    bool lineDrawing = false;  // bytes are in the terminal's line-drawing set
    Bytes plain;               // the same glyph outside the line-drawing set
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
