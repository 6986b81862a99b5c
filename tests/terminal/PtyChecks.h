#pragma once
// What the terminal tests compare: the cells a VT grid shows against the
// screen model, written out independently of the console's own mapping.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/Cp437.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "support/DosColours.h"
#include "support/VtParser.h"

namespace tarvole::testing {

inline std::unique_ptr<Console> OpenOn(int fd, const std::string& term, bool noColour = false,
                                       const std::string& codeset = "UTF-8", int noteFd = -1) {
  TerminalSetup setup;
  setup.outputFd = fd;
  setup.keyboardFd = fd;
  setup.noteFd = noteFd;
  setup.term = term;
  setup.codeset = codeset;
  setup.noColour = noColour;
  setup.installHandlers = false;
  return OpenTerminalConsole(setup);
}

// The glyph a cell shows without colour: the bar's free cells (■ in cyan, or
// dark grey on a host row) as ░.
inline std::uint8_t MonochromeGlyph(const Cell& cell) {
  const int fg = cell.attribute & 0x0F;
  return cell.character == 0xFE && (fg == 3 || fg == 8) ? 0xB0 : cell.character;
}

// How the terminal must show one cell of the model. Every cell the program
// wrote carries its own colours, bright ones as 8..15 (never as bold); a cell
// only cleared or scrolled in, blank on the start-up background, shows the terminal's
// own colours.
inline VtCell Expected(const TextScreen& model, int column, int row, bool colour) {
  const Cell& cell = model.At(column, row);
  VtCell v;
  if (!colour) {
    v.glyph = Cp437ToCodePoint(MonochromeGlyph(cell));
    return v;
  }
  v.glyph = Cp437ToCodePoint(cell.character);
  if (!model.Written(column, row) && cell.character == ' ' &&
      ((cell.attribute ^ model.StartupAttribute()) & 0x70) == 0) {
    return v;
  }
  v.foreground = kAnsiOfDos[cell.attribute & 0x0F];
  v.background = kAnsiOfDos[(cell.attribute >> 4) & 7];
  v.blink = (cell.attribute & 0x80) != 0;
  return v;
}

inline std::string Describe(const VtCell& c) {
  std::string glyph;
  const int byte = CodePointToCp437(c.glyph);
  AppendGlyphUtf8(glyph, static_cast<unsigned char>(byte < 0 ? '?' : byte));
  return "'" + glyph + "' fg " + std::to_string(c.foreground) + " bg " + std::to_string(c.background) +
         (c.bold ? " bold" : "") + (c.blink ? " blink" : "");
}

// Before its first clear the console flows below the prompt from a row it
// takes for the model's bottom one, wherever the terminal's cursor really
// stood: the model's row r is then the terminal's row r - shift. With the
// terminal's cursor on `startRow` when the console began, and the model
// scrolled since, the shift that is left.
inline int FlowShift(const TextScreen& model, int startRow) {
  return std::max(0, model.Rows() - startRow - static_cast<int>(model.ScrollCount()));
}

// Rows [firstRow, lastRow] of the VT grid against the model's rows `shift`
// below them, up to the terminal's width; a colour counts in any of the forms
// the console sends.
inline ::testing::AssertionResult SameCells(const TextScreen& model, const VtParser& vt, bool colour = true,
                                            int firstRow = 1, int lastRow = 0, int shift = 0) {
  if (lastRow == 0) lastRow = std::min(model.Rows() - shift, vt.Rows());
  int mismatches = 0;
  std::string report;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= std::min(vt.Columns(), TextScreen::kColumns); ++column) {
      const VtCell want = Expected(model, column, row + shift, colour);
      const VtCell got = InAnsiColours(vt.At(column, row));
      if (!(want == got) && ++mismatches <= 5) {
        report += "\n  (" + std::to_string(column) + "," + std::to_string(row) + "): want " + Describe(want) +
                  ", got " + Describe(got);
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " cells differ:" << report;
}

}  // namespace tarvole::testing
