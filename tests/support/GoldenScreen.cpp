/*
 * Turns a text screen into lines of glyphs and colour digits and compares them with an expected
 * text. MatchesGolden takes that text from a file, or writes the file when the environment asks
 * for it, and hands the comparison to MatchesRendering. That one renders the same rows and
 * compares the two strings byte for byte; the line-by-line view is built only for the failure
 * message.
 */
#include "support/GoldenScreen.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Cp437.h"
#include "support/TextLines.h"

namespace tarvole::testing {
namespace {

// Indexed by one half of an attribute byte, masked to 0..15 at each use.
constexpr char kHex[] = "0123456789ABCDEF";

// Display width of a UTF-8 line: one column per character.
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte letter adds
  // one column.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The shorter text is filled up with empty lines, so surplus lines on either side still show.
std::string SideBySide(const std::string& expected, const std::string& actual) {
  const auto e = Lines(expected);
  const auto a = Lines(actual);
  std::ostringstream out;
  out << "expected (left) and actual (right); '!' marks a differing line\n";
  const std::size_t n = std::max(e.size(), a.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& l = i < e.size() ? e[i] : std::string();
    const std::string& r = i < a.size() ? a[i] : std::string();
    // A rendered row is 83 columns wide, so the right side starts at column 84 either way: an
    // ASCII row is padded by 84 - 83 = 1, and a row of 84 bytes or more gets one blank. Width is
    // at most the byte count, so the subtraction cannot wrap.
    out << (l == r ? ' ' : '!') << ' ' << l << std::string(l.size() < 84 ? 84 - Width(l) : 1, ' ') << r << '\n';
  }
  return out.str();
}

}  // namespace

std::string RenderScreen(const TextScreen& screen, int firstRow, int lastRow) {
  // Zero or less stands for the last row of the screen, whatever its height.
  if (lastRow <= 0) lastRow = screen.Rows();
  std::string out;
  for (int row = firstRow; row <= lastRow; ++row) {
    std::string text = "T|";
    std::string fg = "A|";
    std::string bg = "B|";
    bool anyBackground = false;
    for (int col = 1; col <= TextScreen::kColumns; ++col) {
      const Cell& cell = screen.At(col, row);
      AppendGlyphUtf8(text, cell.character);
      fg.push_back(kHex[cell.attribute & 0x0F]);
      // Attribute 0x1F, for example, gives F in the A line and 1 in the B line.
      const int b = (cell.attribute >> 4) & 0x0F;  // background bits and blink as 8
      bg.push_back(kHex[b]);
      anyBackground = anyBackground || b != 0;
    }
    out += text + "|\n" + fg + "|\n";
    if (anyBackground) out += bg + "|\n";
  }
  return out;
}

std::string RowGlyphs(const TextScreen& screen, int row) {
  std::string line = Cp437ToUtf8(screen.RowText(row));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string RowColours(const TextScreen& screen, int row, int firstColumn, int lastColumn) {
  std::string out;
  for (int col = firstColumn; col <= lastColumn; ++col) out.push_back(kHex[screen.At(col, row).attribute & 0x0F]);
  return out;
}

::testing::AssertionResult MatchesRendering(const TextScreen& screen, const std::string& expected,
                                            int firstRow, int lastRow) {
  const std::string actual = RenderScreen(screen, firstRow, lastRow);
  // The B lines and the final newline count too: a background that appears or vanishes changes the
  // number of lines.
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n" << SideBySide(expected, actual);
}

::testing::AssertionResult MatchesGolden(const TextScreen& screen, const std::string& name,
                                         int firstRow, int lastRow) {
  const std::string path = std::string(TARVOLE_GOLDEN_DIR) + "/" + name + ".txt";
  const char* update = std::getenv("TARVOLE_UPDATE_GOLDEN");
  // Only the exact value 1 writes; the test then succeeds without comparing anything.
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << RenderScreen(screen, firstRow, lastRow);
    return ::testing::AssertionSuccess() << "golden screen written: " << path;
  }
  // Binary mode on both the write and the read keeps the bytes as rendered.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure() << "no golden screen " << path
                                         << " (run with TARVOLE_UPDATE_GOLDEN=1 to write it)\n"
                                         << RenderScreen(screen, firstRow, lastRow);
  }
  std::ostringstream expected;
  expected << in.rdbuf();
  return MatchesRendering(screen, expected.str(), firstRow, lastRow);
}

}  // namespace tarvole::testing
