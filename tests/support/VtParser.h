#pragma once
// A small terminal for the tests: applies what a console sent (UTF-8 text,
// cursor moves, SGR colours, erases, line feeds and scrolling, the alternate
// screen, DEC modes) to a grid of cells, and counts what it saw, so a test can
// compare the terminal's cells with the screen model and measure a flush.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvole::testing {

// A colour given as 24-bit RGB (SGR 38;2 and 48;2): this bit and 0xRRGGBB.
constexpr int kDirectColour = 1 << 24;

struct VtCell {
  char32_t glyph = U' ';
  int foreground = -1;  // ANSI 0..15, 256-colour 16..255, or kDirectColour | RGB; -1: the terminal's default
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool operator==(const VtCell&) const = default;
};

class VtParser {
 public:
  // latin1: bytes are ISO-8859-1 characters, as in a terminal of that locale;
  // otherwise UTF-8.
  VtParser(int columns = 80, int rows = 25, bool latin1 = false);

  void Feed(std::string_view bytes);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // 1-based, on the screen shown now (main or alternate).
  const VtCell& At(int column, int row) const;
  // The row's glyphs as UTF-8, trailing blanks trimmed.
  std::string RowText(int row) const;
  // Rows that scrolled off the top of the main screen, oldest first.
  const std::vector<std::string>& Scrollback() const { return scrollback_; }

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool Autowrap() const { return autowrap_; }
  bool Alternate() const { return alternate_; }
  bool PenIsDefault() const { return pen_ == VtCell{}; }

  // Counters since the last ResetCounters.
  struct Counts {
    int glyphs = 0;        // cells printed
    int sgr = 0;           // colour/attribute sequences
    int moves = 0;         // CUP and relative moves
    int bells = 0;
    int syncBegins = 0, syncEnds = 0;
    int cursorQueries = 0;
    int erases = 0;
    std::string lights;    // parameters of the last DECLL
    std::vector<std::string> unknown;  // sequences this parser does not know
  };
  const Counts& Seen() const { return counts_; }
  void ResetCounters() { counts_ = Counts{}; }

 private:
  using Grid = std::vector<VtCell>;
  VtCell& CellAt(int column, int row) { return screen()[static_cast<std::size_t>((row - 1) * columns_ + column - 1)]; }
  Grid& screen() { return alternate_ ? alternateScreen_ : mainScreen_; }
  const Grid& screen() const { return alternate_ ? alternateScreen_ : mainScreen_; }
  void Print(char32_t glyph);
  void LineFeed();
  void Csi(char final, const std::string& parameters, bool privateMode, const std::string& intermediates);
  void Sgr(const std::vector<int>& values);
  void Erase(int fromColumn, int fromRow, int toColumn, int toRow);

  bool latin1_;
  int columns_, rows_;
  Grid mainScreen_, alternateScreen_;
  std::vector<std::string> scrollback_;
  int row_ = 1, column_ = 1;
  int savedRow_ = 1, savedColumn_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  bool autowrap_ = true;
  bool alternate_ = false;
  VtCell pen_;
  Counts counts_;

  // Parser state between Feed calls.
  // The character sets: G0 and G1 as designated ('B' ASCII, '0' the DEC
  // line-drawing set), and which one shift-in / shift-out selected.
  char32_t Translate(char32_t glyph) const;
  char g0_ = 'B', g1_ = 'B';
  bool shifted_ = false;
  int designating_ = 0;  // 1 or 2: the next byte names G0 or G1

  enum class State { Ground, Escape, EscapeSkip, Csi, Osc, Utf8 } state_ = State::Ground;
  std::string sequence_;
  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
};

}  // namespace tarvole::testing
