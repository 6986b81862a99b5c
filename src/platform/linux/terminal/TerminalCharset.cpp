#include "platform/linux/terminal/TerminalCharset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Cp437.h"
#include "platform/linux/terminal/TerminalCapabilities.h"

namespace tarvole {
namespace {

// Directions of the CP437 box glyphs B3h..DAh: up 1, down 2, left 4, right 8.
constexpr std::uint8_t kFirstBox = 0xB3;
constexpr std::uint8_t kLastBox = 0xDA;
constexpr std::uint8_t kBoxDirections[kLastBox - kFirstBox + 1] = {
    3,  7,  7,  7,  6,  6,  7,  3,  6,  5,  5,  5,  6,  9,  13, 14, 11, 12, 15, 11,
    11, 9,  10, 13, 14, 11, 12, 15, 13, 13, 14, 14, 9,  9,  10, 10, 15, 15, 5,  10,
};

// The VT100 line-drawing letter for a set of directions, and its ASCII form.
char LineDrawingLetter(std::uint8_t directions) {
  switch (directions) {
    case 3: return 'x';
    case 12: return 'q';
    case 10: return 'l';
    case 6: return 'k';
    case 9: return 'm';
    case 5: return 'j';
    case 11: return 't';
    case 7: return 'u';
    case 14: return 'w';
    case 13: return 'v';
    default: return 'n';
  }
}

char AsciiLine(std::uint8_t directions) {
  if (directions == 3) return '|';
  if (directions == 12) return '-';
  return '+';
}

// Accented letters and signs of CP437 80h..A5h without their marks.
constexpr char kPlainLetters[] = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";

// One cell's worth of stand-in for a glyph the character set lacks: the
// letter of the terminal's line-drawing set (0 for none) and a plain byte.
struct StandIn {
  char lineDrawing;
  char plain;
};

StandIn StandInFor(std::uint8_t byte) {
  if (byte >= kFirstBox && byte <= kLastBox) {
    const std::uint8_t directions = kBoxDirections[byte - kFirstBox];
    return {LineDrawingLetter(directions), AsciiLine(directions)};
  }
  if (byte >= 0x80 && byte <= 0xA5) return {0, kPlainLetters[byte - 0x80]};
  switch (byte) {
    case 0x00: return {0, ' '};
    // ■ █: terminfo's solid block ('0') lies outside the VT100 set, and
    // terminals that list it do not all draw it.
    case 0xFE: case 0xDB: return {0, '#'};
    case 0xB0: return {'a', '-'};              // ░: the checker board
    case 0xB1: return {'a', ':'};
    case 0xB2: return {'a', '#'};
    case 0xDC: case 0xDD: case 0xDE: case 0xDF: return {0, '#'};
    // ▲ ▼: a high mark and a low one. Not letters (a 'v' after "Ko" reads as
    // part of the unit), not signs or digits that could join the number.
    case 0x1E: return {0, '^'};                // ▲
    case 0x1F: return {0, '_'};                // ▼
    case 0x10: return {0, '>'};
    case 0x11: return {0, '<'};
    case 0xF9: case 0xFA: return {'~', '.'};   // ∙ ·: the centred dot
    case 0xAE: return {0, '<'};                // «
    case 0xAF: return {0, '>'};                // »
    case 0xF8: return {'f', 'o'};              // °
    case 0xF1: return {'g', '+'};              // ±
    default: return {0, '?'};
  }
}

// The locale's one byte for a code point, or nothing: a character it lacks, or
// one that would take more than one byte (and maybe two cells) there.
class Converter {
 public:
  explicit Converter(const std::string& codeset)
      : handle_(iconv_open(codeset.c_str(), "UTF-8")) {}
  ~Converter() {
    if (Ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  std::string OneByte(char32_t codePoint) {
    if (!Ok()) return {};
    std::string utf8;
    AppendCodePointUtf8(utf8, codePoint);
    char out[8];
    char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* to = out;
    std::size_t outLeft = sizeof out;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = iconv(handle_, &in, &inLeft, &to, &outLeft);
    const std::size_t length = sizeof out - outLeft;
    if (done == static_cast<std::size_t>(-1) || inLeft != 0 || length != 1) return {};
    // A reversible conversion only: glibc counts substitutions in the result.
    if (done != 0) return {};
    const auto byte = static_cast<unsigned char>(out[0]);
    if (byte < 0x20 || byte == 0x7F) return {};
    return std::string(1, out[0]);
  }

 private:
  iconv_t handle_;
};

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool NamesUtf8(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

const TerminalCharset& TerminalCharset::Utf8() {
  static const TerminalCharset charset = [] {
    TerminalCharset utf8;
    for (int b = 0; b < 256; ++b) {
      Glyph& glyph = utf8.glyphs_[static_cast<std::size_t>(b)];
      std::string bytes;
      AppendGlyphUtf8(bytes, static_cast<unsigned char>(b));
      glyph.bytes.Assign(bytes);
      glyph.plain = glyph.bytes;
    }
    return utf8;
  }();
  return charset;
}

TerminalCharset TerminalCharset::For(const std::string& codeset, const TerminalCapabilities* caps) {
  if (codeset.empty() || NamesUtf8(codeset)) return Utf8();
  Converter converter(codeset);
  // A character set iconv does not know is taken for UTF-8, as the locale
  // would be taken for C.
  if (!converter.Ok()) return Utf8();
  TerminalCharset charset;
  charset.utf8_ = false;
  const bool lineDrawing = caps != nullptr && caps->HasLineDrawing();
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    Glyph& glyph = charset.glyphs_[byte];
    const char32_t codePoint = Cp437ToCodePoint(byte);
    if (codePoint < 0x80) {
      glyph.bytes.Assign(std::string(1, static_cast<char>(codePoint)));
    } else {
      glyph.bytes.Assign(converter.OneByte(codePoint));
    }
    if (glyph.bytes.Empty() && byte == 0xF9) glyph.bytes.Assign(converter.OneByte(U'\u00B7'));
    const StandIn standIn = StandInFor(byte);
    const bool lacking = glyph.bytes.Empty();
    if (lacking) glyph.bytes.Assign(std::string(1, standIn.plain));
    glyph.plain = glyph.bytes;
    // The frame, blocks and dots the locale lacks go through the terminal's
    // line-drawing set where it has them.
    const char letter = standIn.lineDrawing;
    if (lacking && lineDrawing && letter != 0 && caps->lineDrawing[static_cast<unsigned char>(letter)] != 0) {
      glyph.bytes.Assign(std::string(1, caps->lineDrawing[static_cast<unsigned char>(letter)]));
      glyph.lineDrawing = true;
      charset.lineDrawing_ = true;
    }
  }
  return charset;
}

std::string TerminalCharset::FromUtf8(std::string_view utf8) const {
  if (utf8_) return std::string(utf8);
  std::string out;
  DecodeUtf8(utf8, [&](char32_t codePoint, bool valid) {
    if (valid && codePoint < 0x80) {
      out.push_back(static_cast<char>(codePoint));
      return;
    }
    const int byte = valid ? CodePointToCp437(codePoint) : -1;
    out += byte >= 0 ? glyphs_[static_cast<std::size_t>(byte)].plain.View() : std::string_view("?");
  });
  return out;
}

std::string LocaleCodeset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return "UTF-8";
  const std::string lower = Lower(name);
  // Most names say their character set; only the others need the locale itself.
  if (lower == "c" || lower == "posix" || NamesUtf8(lower)) return "UTF-8";
  // Through setlocale, not newlocale: a program linked whole, as this one is,
  // gets only the C locale from newlocale. The program itself runs in the C
  // locale, which is put back at once.
  if (setlocale(LC_CTYPE, name) == nullptr) return "UTF-8";
  std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, "C");
  if (codeset.empty() || codeset == "ANSI_X3.4-1968") return "UTF-8";
  return codeset;
}

std::uint8_t GlyphWithoutColour(const Cell& cell) {
  const int foreground = cell.attribute & 0x0F;
  if (cell.character == 0xFE && (foreground == 3 || foreground == 8)) return 0xB0;
  return cell.character;
}

}  // namespace tarvole
