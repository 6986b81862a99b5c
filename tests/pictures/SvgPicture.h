#pragma once
// A terminal picture as an SVG file: the cells on a monospace grid, one <rect>
// per stretch of equal background and one <text> per stretch of equal text
// colour, the DOS colours as the terminal console sends them, and the terminal's
// own default background behind the cells the program never wrote.
#include <string>

#include "pictures/PictureCells.h"

namespace tarvole::testing {

// The terminal's default colours: a light or dark theme, or whichever the
// viewer prefers (dark when it says nothing).
enum class Theme { ViewerPreference, Light, Dark };

// The RGB of an ANSI colour number 0..15, "#rrggbb".
const char* AnsiColourRgb(int ansi);

// title: the picture's text alternative, also its <title>.
std::string SvgOf(const ScreenPicture& picture, Theme theme, const std::string& title);

}  // namespace tarvole::testing
