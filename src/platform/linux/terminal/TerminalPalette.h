#pragma once
// The DOS palette on the user's terminal: the 16 colours sent as the VGA's own
// values where the terminal takes more than 16 (as 24-bit colour, or as the
// nearest of the 256), so the banner's blue is the same blue on every theme;
// 8- and 16-colour terminals, and users who ask for it, keep the terminal's.
#include <array>
#include <cstdint>
#include <string>

#include "platform/linux/terminal/TerminalCapabilities.h"

namespace tarvole {

// The VGA text-mode palette, by DOS colour number, as 0xRRGGBB.
constexpr std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

enum class PaletteForm {
  Terminal,  // SGR 30-37, 90-97, 40-47: the terminal's own 16 colours
  Indexed,   // the nearest of the 256-colour cube and grey ramp
  Direct,    // 24-bit colour
};

// What decides: the terminal's description, COLORTERM, and TARVOLE_PALETTE
// ("terminal" keeps the terminal's own colours).
PaletteForm ChoosePalette(const TerminalCapabilities& caps, const std::string& colorTerm,
                          const std::string& paletteChoice);

// The colour of the 256 (16..255: the 6x6x6 cube and the grey ramp, never
// the 16 a theme redefines) nearest to a 24-bit colour.
int NearestOf256(std::uint32_t rgb);

// Puts the palette's sequences in place of the capabilities' 16 colours.
void UsePalette(TerminalCapabilities& caps, PaletteForm form);

}  // namespace tarvole
