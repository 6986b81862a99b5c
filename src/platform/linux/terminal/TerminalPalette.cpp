/*
 * Picks how the sixteen DOS colours reach the terminal and writes the matching escape sequences
 * into its capabilities. ChoosePalette gives the form, and UsePalette then fills the colour tables
 * for it, either with 24-bit values or with the closest entry of the 256-colour set. The closest
 * entries for the palette itself are worked out at compile time, so a search at run time happens
 * only for other colours.
 */
#include "platform/linux/terminal/TerminalPalette.h"

namespace tarvole {
namespace {

constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;
constexpr int kGreys = 24;

constexpr int Red(std::uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
constexpr int Green(std::uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
constexpr int Blue(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

constexpr std::uint32_t Rgb(int red, int green, int blue) {
  return static_cast<std::uint32_t>((red << 16) | (green << 8) | blue);
}

// Colour 16..255 of the xterm 256-colour set, as 0xRRGGBB.
constexpr std::uint32_t Of256(int index) {
  if (index >= kGreyStart) {
    const int level = 8 + 10 * (index - kGreyStart);
    return Rgb(level, level, level);
  }
  // The index is 16 + 36 * red + 6 * green + blue, each a level from 0 to 5. For 124, cube is 108,
  // which splits into 3, 0, 0 and gives 0xAF0000.
  const int cube = index - kCubeStart;
  return Rgb(kCubeLevels[cube / 36], kCubeLevels[(cube / 6) % 6], kCubeLevels[cube % 6]);
}

constexpr int Distance(std::uint32_t a, std::uint32_t b) {
  const int r = Red(a) - Red(b), g = Green(a) - Green(b), bl = Blue(a) - Blue(b);
  // Squared distance is enough to compare, and its largest value, 3 * 255 * 255 = 195075, fits an
  // int.
  return r * r + g * g + bl * bl;
}

std::string Direct(bool foreground, std::uint32_t rgb) {
  return std::string(foreground ? "\x1b[38;2;" : "\x1b[48;2;") + std::to_string(Red(rgb)) + ";" +
         std::to_string(Green(rgb)) + ";" + std::to_string(Blue(rgb)) + "m";
}

bool NamesDirectColour(const std::string& colorTerm) { return colorTerm == "truecolor" || colorTerm == "24bit"; }

constexpr int Nearest(std::uint32_t rgb) {
  int best = kCubeStart;
  for (int index = kCubeStart; index < kGreyStart + kGreys; ++index) {
    // The strict comparison keeps the lowest index on a tie. For 0x555555 the grey 240 (level 88,
    // distance 27) beats the cube's 0x5F5F5F (distance 300).
    if (Distance(Of256(index), rgb) < Distance(Of256(best), rgb)) best = index;
  }
  return best;
}

// The palette's own sixteen, found once by the compiler.
constexpr std::array<int, 16> kNearestOfVga = [] {
  std::array<int, 16> nearest{};
  for (std::size_t dos = 0; dos < nearest.size(); ++dos) nearest[dos] = Nearest(kVgaPalette[dos]);
  return nearest;
}();

}  // namespace

PaletteForm ChoosePalette(const TerminalCapabilities& caps, const std::string& colorTerm,
                          const std::string& paletteChoice) {
  // The order is the priority: a terminal without colours or the user's own choice wins over
  // 24-bit support, which wins over the 256 colours.
  if (caps.colours == 0 || paletteChoice == "terminal") return PaletteForm::Terminal;
  if (caps.directColour || NamesDirectColour(colorTerm)) return PaletteForm::Direct;
  if (caps.colours >= 256 && !caps.setForeground.empty()) return PaletteForm::Indexed;
  return PaletteForm::Terminal;
}

int NearestOf256(std::uint32_t rgb) {
  for (std::size_t dos = 0; dos < kVgaPalette.size(); ++dos) {
    if (kVgaPalette[dos] == rgb) return kNearestOfVga[dos];
  }
  return Nearest(rgb);
}

void UsePalette(TerminalCapabilities& caps, PaletteForm form) {
  if (form == PaletteForm::Terminal || caps.colours == 0) return;
  for (int dos = 0; dos < 16; ++dos) {
    const std::uint32_t rgb = kVgaPalette[static_cast<std::size_t>(dos)];
    // The capability tables are indexed by the converted number, while the palette is indexed by
    // the DOS one.
    const auto ansi = static_cast<std::size_t>(DosToAnsiColour(dos));
    if (form == PaletteForm::Direct) {
      caps.foreground[ansi] = Direct(true, rgb);
      // Only DOS colours 0 to 7 get a background; the other background entries stay as they were.
      if (dos < 8) caps.background[ansi] = Direct(false, rgb);
    } else {
      const int nearest = kNearestOfVga[static_cast<std::size_t>(dos)];
      caps.foreground[ansi] = caps.WithParameter(caps.setForeground, nearest);
      if (dos < 8) caps.background[ansi] = caps.WithParameter(caps.setBackground, nearest);
    }
  }
}

}  // namespace tarvole
