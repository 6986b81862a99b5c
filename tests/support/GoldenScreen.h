#pragma once
// Screens as readable text, for golden files and failure messages. Each row is
//   T|<80 glyphs, UTF-8>|
//   A|<80 foreground digits, hex>|
//   B|<80 background digits, 8 added for blink>|   (only when a cell has one)
#include <string>

#include <gtest/gtest.h>

#include "platform/TextScreen.h"

namespace tarvole::testing {

std::string RenderScreen(const TextScreen& screen, int firstRow = 1, int lastRow = 0);

// The glyphs of one row as UTF-8, trailing blanks trimmed.
std::string RowGlyphs(const TextScreen& screen, int row);
// Foreground hex digits of columns [first, last] of a row.
std::string RowColours(const TextScreen& screen, int row, int firstColumn = 1, int lastColumn = 80);

// Compares rows [firstRow, lastRow] (0: the last row) with tests/golden/<name>.txt.
// With TARVOLE_UPDATE_GOLDEN=1 in the environment the file is written instead.
::testing::AssertionResult MatchesGolden(const TextScreen& screen, const std::string& name,
                                         int firstRow = 1, int lastRow = 0);
// The same against a rendering held in the test itself.
::testing::AssertionResult MatchesRendering(const TextScreen& screen, const std::string& expected,
                                            int firstRow = 1, int lastRow = 0);

}  // namespace tarvole::testing
