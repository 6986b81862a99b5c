/*
 * Runs the bytes through a state machine and applies them to a grid of cells. Feed sends text to
 * Print, which writes with the current pen, and collects a control sequence in sequence_ until its
 * final byte, when Csi moves the cursor, erases, switches modes or passes the numbers to Sgr. The
 * state lives in members, so a sequence or UTF-8 character may be split between Feed calls. Cell
 * access goes through screen(), which picks the main or alternate grid. Positions are 1-based and
 * cursor moves are kept inside the grid, which CellAt relies on as it checks nothing.
 */
#include "support/VtParser.h"

#include <algorithm>

namespace tarvole::testing {
namespace {

// The lead byte takes the top bits and each following byte six more: U+2500 becomes E2 94 80.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Returns at least one value, and a missing one is 0: "" gives {0} and "1;;5" gives {1, 0, 5}. A
// colon separates like a semicolon.
std::vector<int> Numbers(const std::string& parameters) {
  std::vector<int> values;
  int value = 0;
  bool any = false;
  for (const char c : parameters) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      values.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  values.push_back(any ? value : 0);
  return values;
}

}  // namespace

VtParser::VtParser(int columns, int rows, bool latin1)
    : latin1_(latin1),
      columns_(columns),
      rows_(rows),
      mainScreen_(static_cast<std::size_t>(columns * rows)),
      alternateScreen_(static_cast<std::size_t>(columns * rows)) {}

const VtCell& VtParser::At(int column, int row) const {
  // Positions outside the grid read the nearest edge: on 80 by 25, At(0, 99) is column 1 of row
  // 25.
  column = std::clamp(column, 1, columns_);
  row = std::clamp(row, 1, rows_);
  // Row by row: with 80 columns, column 3 of row 2 is index 82.
  return screen()[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::string VtParser::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) AppendUtf8(text, At(c, row).glyph);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The DEC line-drawing set over 5Fh..7Eh.
char32_t VtParser::Translate(char32_t glyph) const {
  static const char32_t kLineDrawing[] = {
      U' ', U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘', U'┐', U'┌', U'└', U'┼',
      U'⎺', U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
  const char set = shifted_ ? g1_ : g0_;
  // The table starts at 5Fh, so 'q' (71h) is entry 18, the horizontal line. Translation happens as
  // a glyph is printed; switching sets later leaves the cells alone.
  if (set == '0' && glyph >= 0x5F && glyph <= 0x7E) return kLineDrawing[glyph - 0x5F];
  return glyph;
}

// Wrapping is put off until the next glyph. On 80 columns the 80th glyph leaves the cursor in
// column 80 with pendingWrap_ set, and the 81st goes to column 1 of the next row. So filling the
// bottom right cell does not scroll by itself. Without autowrap, further glyphs overwrite the last
// column.
void VtParser::Print(char32_t glyph) {
  glyph = Translate(glyph);
  if (pendingWrap_ && autowrap_) {
    column_ = 1;
    LineFeed();
  }
  pendingWrap_ = false;
  VtCell cell = pen_;
  cell.glyph = glyph;
  CellAt(column_, row_) = cell;
  ++counts_.glyphs;
  if (column_ < columns_) {
    ++column_;
  } else if (autowrap_) {
    pendingWrap_ = true;
  }
}

// Moves down and keeps the column. Only on the bottom row does the grid scroll.
void VtParser::LineFeed() {
  pendingWrap_ = false;
  if (row_ < rows_) {
    ++row_;
    return;
  }
  Grid& grid = screen();
  // Row 1 must be saved before the move below overwrites it. The alternate screen leaves no
  // scrollback.
  if (!alternate_) scrollback_.push_back(RowText(1));
  std::move(grid.begin() + columns_, grid.end(), grid.begin());
  VtCell blank;
  blank.background = pen_.background;  // back-colour erase, as xterm and tmux do
  std::fill(grid.end() - columns_, grid.end(), blank);
}

// Clears in reading order, both ends included: from column 10 of row 3 to column 80 of row 25
// takes the rest of row 3 and then whole rows. Blanks keep the pen's background but no other
// attribute.
void VtParser::Erase(int fromColumn, int fromRow, int toColumn, int toRow) {
  ++counts_.erases;
  VtCell blank;
  blank.background = pen_.background;
  for (int r = fromRow; r <= toRow; ++r) {
    const int first = r == fromRow ? fromColumn : 1;
    const int last = r == toRow ? toColumn : columns_;
    for (int c = first; c <= last; ++c) CellAt(c, r) = blank;
  }
}

// Codes apply from left to right on top of the pen, so "0;1;31" first resets, then sets bold and
// red.
void VtParser::Sgr(const std::vector<int>& values) {
  ++counts_.sgr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      pen_ = VtCell{};
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 22) {
      pen_.bold = false;
    } else if (v == 5) {
      pen_.blink = true;
    } else if (v == 25) {
      pen_.blink = false;
    } else if (v >= 30 && v <= 37) {
      pen_.foreground = v - 30;
    } else if (v == 39) {
      pen_.foreground = -1;
    } else if (v >= 40 && v <= 47) {
      pen_.background = v - 40;
    } else if (v == 49) {
      pen_.background = -1;
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight plain ones: 91 becomes 9.
      pen_.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      pen_.background = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? pen_.foreground : pen_.background) = values[i + 2];
      // Steps over the selector and the colour number; otherwise the 5 in "38;5;208" would be
      // taken for blink.
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < values.size() && values[i + 1] == 2) {
      (v == 38 ? pen_.foreground : pen_.background) =
          kDirectColour | (values[i + 2] << 16) | (values[i + 3] << 8) | values[i + 4];
      // Steps over the selector and three components. 255, 128, 0 is stored as 1FF8000h, with the
      // top bit telling it from a palette number.
      i += 4;
    } else if (v != 10) {
      // A 38 or 48 with too few values after it also ends here, and the values behind it are then
      // read as codes of their own.
      counts_.unknown.push_back("SGR " + std::to_string(v));
    }
  }
}

void VtParser::Csi(char final, const std::string& parameters, bool privateMode, const std::string& intermediates) {
  const std::vector<int> n = Numbers(parameters);
  const int first = n.empty() ? 0 : n[0];
  // A relative move without a number, or with 0, goes one step.
  const int count = std::max(first, 1);
  if (!intermediates.empty()) {
    if (intermediates == "$" && final == 'p') return;  // DECRQM: a query, no effect
    counts_.unknown.push_back("CSI " + parameters + intermediates + final);
    return;
  }
  if (privateMode) {
    if (final == 'c') return;  // the Linux console's cursor shape
    if (final != 'h' && final != 'l') {
      counts_.unknown.push_back("CSI ?" + parameters + final);
      return;
    }
    const bool on = final == 'h';
    // One sequence may switch several modes: "?25;7l" hides the cursor and turns autowrap off.
    for (const int mode : n) {
      switch (mode) {
        case 25: cursorVisible_ = on; break;
        case 7: autowrap_ = on; break;
        case 2026: ++(on ? counts_.syncBegins : counts_.syncEnds); break;
        case 1049:
          // Entering twice must not replace the saved position, and leaving twice must not restore
          // it again, so both sides test alternate_. The alternate screen starts blank; the main
          // one keeps its cells meanwhile.
          if (on && !alternate_) {
            savedRow_ = row_;
            savedColumn_ = column_;
            alternate_ = true;
            std::fill(alternateScreen_.begin(), alternateScreen_.end(), VtCell{});
          } else if (!on && alternate_) {
            alternate_ = false;
            row_ = savedRow_;
            column_ = savedColumn_;
          }
          break;
        case 12: case 1: break;
        default: counts_.unknown.push_back("mode ?" + std::to_string(mode)); break;
      }
    }
    return;
  }
  pendingWrap_ = false;
  switch (final) {
    case 'H': case 'f':
      ++counts_.moves;
      // Row comes first, then column. Missing or zero means 1, and a value past the edge stops at
      // the edge.
      row_ = std::clamp(first == 0 ? 1 : first, 1, rows_);
      column_ = std::clamp(n.size() > 1 && n[1] > 0 ? n[1] : 1, 1, columns_);
      break;
    case 'A': ++counts_.moves; row_ = std::max(1, row_ - count); break;
    case 'B': ++counts_.moves; row_ = std::min(rows_, row_ + count); break;
    case 'C': ++counts_.moves; column_ = std::min(columns_, column_ + count); break;
    case 'D': ++counts_.moves; column_ = std::max(1, column_ - count); break;
    case 'G': ++counts_.moves; column_ = std::clamp(count, 1, columns_); break;
    case 'd': ++counts_.moves; row_ = std::clamp(count, 1, rows_); break;
    case 'J':
      // Both partial forms include the cursor's own cell, and no erase moves the cursor.
      if (first == 0) Erase(column_, row_, columns_, rows_);
      if (first == 1) Erase(1, 1, column_, row_);
      if (first == 2 || first == 3) Erase(1, 1, columns_, rows_);
      break;
    case 'K':
      if (first == 0) Erase(column_, row_, columns_, row_);
      if (first == 1) Erase(1, row_, column_, row_);
      if (first == 2) Erase(1, row_, columns_, row_);
      break;
    case 'm': Sgr(n); break;
    // The query is only counted; no reply is produced.
    case 'n': if (first == 6) ++counts_.cursorQueries; break;
    case 'q': counts_.lights = parameters; break;
    case 'h': case 'l': case 't': break;  // ANSI modes (34h, 4l) and window ops: no cell effect
    default: counts_.unknown.push_back("CSI " + parameters + final); break;
  }
}

void VtParser::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Utf8:
        if ((b & 0xC0) == 0x80) {
          // Each following byte adds six bits: E2 94 80 goes 2h, 94h, 2500h, and is printed when
          // utf8Left_ reaches 0.
          utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
          if (--utf8Left_ == 0) {
            Print(utf8Value_);
            state_ = State::Ground;
          }
          continue;
        }
        // A byte that does not continue the character ends it with a replacement glyph, then falls
        // through to be handled itself, so an escape or letter there is not lost.
        Print(U'\uFFFD');
        state_ = State::Ground;
        [[fallthrough]];
      case State::Ground:
        if (b == 0x1B) {
          state_ = State::Escape;
          sequence_.clear();
        } else if (b == '\r') {
          column_ = 1;
          pendingWrap_ = false;
        } else if (b == '\n' || b == 0x0B || b == 0x0C) {
          LineFeed();
        } else if (b == 0x08) {
          if (column_ > 1) --column_;
          pendingWrap_ = false;
        } else if (b == 0x07) {
          ++counts_.bells;
        } else if (b == 0x0E || b == 0x0F) {
          shifted_ = b == 0x0E;
        } else if (b < 0x20 || b == 0x7F) {
          counts_.unknown.push_back("C0 " + std::to_string(b));
        } else if (b < 0x80 || latin1_) {
          Print(b);
        } else if (b >= 0xC0 && b < 0xF8) {
          utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
          // The mask keeps the value bits of the lead byte: 1Fh, 0Fh or 07h for one, two or three
          // bytes to follow.
          utf8Value_ = b & (0x3F >> utf8Left_);
          state_ = State::Utf8;
        } else {
          // Following bytes without a lead, and F8h to FFh, cannot start a character.
          Print(U'\uFFFD');
        }
        break;
      case State::Escape:
        if (b == '[') {
          state_ = State::Csi;
        } else if (b == ']') {
          state_ = State::Osc;
        } else if (b == '(' || b == ')' || b == '*' || b == '+') {
          // For '*' and '+' designating_ stays 0: the byte after them is swallowed and changes no
          // set.
          designating_ = b == '(' ? 1 : b == ')' ? 2 : 0;
          state_ = State::EscapeSkip;
        } else {
          if (b == '7') {
            savedRow_ = row_;
            savedColumn_ = column_;
          } else if (b == '8') {
            row_ = savedRow_;
            column_ = savedColumn_;
          } else if (b == 'D') {
            LineFeed();
          } else if (b != '=' && b != '>') {
            counts_.unknown.push_back(std::string("ESC ") + static_cast<char>(b));
          }
          state_ = State::Ground;
        }
        break;
      case State::EscapeSkip:
        if (designating_ == 1) g0_ = static_cast<char>(b);
        if (designating_ == 2) g1_ = static_cast<char>(b);
        designating_ = 0;
        state_ = State::Ground;
        break;
      case State::Osc:
        // Ends at BEL or at the backslash of ESC \; the text before it, with that ESC, is dropped.
        if (b == 0x07 || b == '\\') state_ = State::Ground;
        break;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          const bool privateMode = !sequence_.empty() && sequence_[0] == '?';
          std::string parameters, intermediates;
          // Sorts the collected bytes: "?25$p" gives private mode, parameters "25" and
          // intermediates "$".
          for (const char c : sequence_.substr(privateMode ? 1 : 0)) {
            (c >= 0x20 && c <= 0x2F ? intermediates : parameters) += c;
          }
          Csi(static_cast<char>(b), parameters, privateMode, intermediates);
          state_ = State::Ground;
        } else {
          sequence_ += static_cast<char>(b);
        }
        break;
    }
  }
}

}  // namespace tarvole::testing
