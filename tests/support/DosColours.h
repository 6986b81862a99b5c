#pragma once
// The DOS colours as a terminal receives them, in each of the forms the
// console sends: ANSI numbers (the terminal's own 16), the VGA values' nearest
// of the 256, and the VGA values in 24 bits. Written out here, apart from the
// console's own mapping, so the tests hold that mapping to the VGA's values.
#include <array>

#include "support/VtParser.h"

namespace tarvole::testing {

// By DOS colour number: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8 dark grey, then the bright ones.
constexpr std::array<int, 16> kAnsiOfDos = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
constexpr std::array<int, 16> kVgaRgbOfDos = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// The nearest colour of the cube (16..231) or the grey ramp (232..255).
constexpr std::array<int, 16> kVga256OfDos = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// The ANSI number of the DOS colour a terminal colour stands for; -1 for the
// terminal's default, -2 for a colour that is none of the DOS colours.
inline int AnsiColourShown(int colour) {
  if (colour >= -1 && colour <= 15) return colour;
  for (std::size_t dos = 0; dos < 16; ++dos) {
    if (colour == kVga256OfDos[dos] || colour == (kDirectColour | kVgaRgbOfDos[dos])) return kAnsiOfDos[dos];
  }
  return -2;
}

// A cell with its colours as ANSI numbers, whatever form they came in.
inline VtCell InAnsiColours(VtCell cell) {
  cell.foreground = AnsiColourShown(cell.foreground);
  cell.background = AnsiColourShown(cell.background);
  return cell;
}

}  // namespace tarvole::testing
