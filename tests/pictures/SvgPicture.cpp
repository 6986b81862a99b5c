#include "pictures/SvgPicture.h"

#include <string_view>

namespace tarvole::testing {
namespace {

// Grid in tenths of a pixel, so every coordinate is written exactly: a 16 px
// monospace font advances 0.6 em, and its box-drawing glyphs need about 1.17 em
// of height to meet the next row.
constexpr int kCellWidth = 96;
constexpr int kRowHeight = 190;
constexpr int kBaseline = 150;
constexpr int kPadding = 100;

// The VGA palette, in the ANSI order the terminal console uses: the colours the
// program was drawn in, and the Linux console's own.
constexpr const char* kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};

constexpr std::string_view kDarkDefaults = ".d{fill:#1c1c1c}.u{fill:#d0d0d0}";
constexpr std::string_view kLightDefaults = ".d{fill:#ffffff}.u{fill:#262626}";

std::string Tenths(int value) {
  return std::to_string(value / 10) + (value % 10 != 0 ? "." + std::to_string(value % 10) : "");
}

void AppendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    default: break;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendEscaped(std::string& out, const std::string& utf8) {
  for (const char c : utf8) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
}

std::string ColourClass(int ansi, bool text) {
  if (ansi < 0) return text ? "u" : "d";
  return "c" + std::to_string(ansi);
}

void AppendBackgrounds(std::string& out, const ScreenPicture& picture, int row) {
  const int top = kPadding + (row - 1) * kRowHeight;
  for (int first = 1; first <= picture.columns;) {
    const int background = picture.At(first, row).background;
    int last = first;
    while (last < picture.columns && picture.At(last + 1, row).background == background) ++last;
    if (background >= 0) {
      out += "<rect x=\"" + Tenths(kPadding + (first - 1) * kCellWidth) + "\" y=\"" + Tenths(top) +
             "\" width=\"" + Tenths((last - first + 1) * kCellWidth) + "\" height=\"" + Tenths(kRowHeight) +
             "\" class=\"" + ColourClass(background, false) + "\"/>\n";
    }
    first = last + 1;
  }
}

void AppendTexts(std::string& out, const ScreenPicture& picture, int row) {
  const int baseline = kPadding + (row - 1) * kRowHeight + kBaseline;
  const auto same = [&](int a, int b) {
    const PictureCell& x = picture.At(a, row);
    const PictureCell& y = picture.At(b, row);
    return x.foreground == y.foreground && x.blink == y.blink;
  };
  for (int first = 1; first <= picture.columns;) {
    int last = first;
    while (last < picture.columns && same(last + 1, first)) ++last;
    const int next = last + 1;
    // Blanks at either end of the stretch draw nothing.
    while (first <= last && picture.At(first, row).glyph == U' ') ++first;
    while (last >= first && picture.At(last, row).glyph == U' ') --last;
    if (first <= last) {
      const PictureCell& cell = picture.At(first, row);
      std::string classes = ColourClass(cell.foreground, true);
      if (cell.blink) classes += " k";
      out += "<text x=\"" + Tenths(kPadding + (first - 1) * kCellWidth) + "\" y=\"" + Tenths(baseline) +
             "\" textLength=\"" + Tenths((last - first + 1) * kCellWidth) +
             "\" lengthAdjust=\"spacingAndGlyphs\" class=\"" + classes + "\">";
      for (int column = first; column <= last; ++column) AppendEscaped(out, picture.At(column, row).glyph);
      out += "</text>\n";
    }
    first = next;
  }
}

bool AnyBlink(const ScreenPicture& picture) {
  for (const auto& cell : picture.cells) {
    if (cell.blink && cell.glyph != U' ') return true;
  }
  return false;
}

std::string Style(const ScreenPicture& picture, Theme theme) {
  std::string css =
      "text{font-family:\"DejaVu Sans Mono\",\"Cascadia Mono\",Consolas,Menlo,\"Liberation Mono\",monospace;"
      "font-size:16px;white-space:pre}\n";
  for (int ansi = 0; ansi < 16; ++ansi) css += ".c" + std::to_string(ansi) + "{fill:" + kPalette[ansi] + "}";
  css += "\n";
  switch (theme) {
    case Theme::ViewerPreference:
      css += std::string(kDarkDefaults) + "\n@media (prefers-color-scheme:light){" + std::string(kLightDefaults) + "}";
      break;
    case Theme::Light:
      css += kLightDefaults;
      break;
    case Theme::Dark:
      css += kDarkDefaults;
      break;
  }
  css += "\n";
  if (AnyBlink(picture)) css += ".k{animation:k 1.07s step-end infinite}@keyframes k{50%{opacity:0}}\n";
  return css;
}

}  // namespace

const char* AnsiColourRgb(int ansi) { return kPalette[ansi & 15]; }

std::string SvgOf(const ScreenPicture& picture, Theme theme, const std::string& title) {
  const int width = 2 * kPadding + picture.columns * kCellWidth;
  const int height = 2 * kPadding + picture.rows * kRowHeight;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Tenths(width) + "\" height=\"" +
                    Tenths(height) + "\" viewBox=\"0 0 " + Tenths(width) + " " + Tenths(height) +
                    "\" role=\"img\" xml:space=\"preserve\">\n";
  out += "<!-- Drawn by `make pictures` from the program's own run on the test platform: do not edit. -->\n";
  out += "<title>";
  AppendEscaped(out, title);
  out += "</title>\n<style>\n" + Style(picture, theme) + "</style>\n";
  out += "<rect width=\"100%\" height=\"100%\" class=\"d\"/>\n<g shape-rendering=\"crispEdges\">\n";
  for (int row = 1; row <= picture.rows; ++row) AppendBackgrounds(out, picture, row);
  out += "</g>\n";
  for (int row = 1; row <= picture.rows; ++row) AppendTexts(out, picture, row);
  out += "</svg>\n";
  return out;
}

}  // namespace tarvole::testing
