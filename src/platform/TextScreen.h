#pragma once
// The exact cell model of the colour text screen: 80 columns, a character byte and
// an attribute byte per cell, the cursor, the current and the start-up attribute,
// and scrolling at the bottom row. Every console keeps one; tests read it.
//
// Besides its bytes, each cell knows whether the program wrote it. A cell that was
// only cleared, scrolled in or never touched is not written: where it still holds
// the start-up attribute it stands for the screen as the program found it, which
// on a terminal means the terminal's own colours, whatever its theme.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace tarvole {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// The 4000 bytes of one 80 x 25 page, character byte then attribute byte per cell.
using ScreenSaveArea = std::array<std::uint8_t, 4000>;

// One stamp per row of a screen, moved on whenever the row may have changed.
// A stamp is never given out twice, by any screen: a copy of a screen that
// remembers the stamps it saw looks again only at rows whose stamp moved, and
// a stamp it saw on one screen never matches a row of another. A stamp once
// read is not reused for the next change, so the reader always sees it move.
class RowStamps {
 public:
  explicit RowStamps(int rows) : stamps_(static_cast<std::size_t>(rows)) { TouchAll(); }
  // A copy's rows get stamps of their own: the two screens go their own ways.
  RowStamps(const RowStamps& other) : stamps_(other.stamps_.size()) { TouchAll(); }
  RowStamps& operator=(const RowStamps& other) {
    stamps_.resize(other.stamps_.size());
    TouchAll();
    return *this;
  }

  // 0-based row index, within the screen.
  std::uint64_t Of(std::size_t row) const {
    read_ = true;
    return stamps_[row];
  }
  void Touch(std::size_t row) {
    if (read_) Renew();
    stamps_[row] = current_;
  }
  void TouchAll();
  void Resize(int rows);

 private:
  void Renew();

  std::vector<std::uint64_t> stamps_;
  std::uint64_t current_ = 0;
  mutable bool read_ = true;
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kSavedRows = 25;
  // How tall a screen that does not scroll may grow below its bottom row.
  static constexpr int kMaxRows = 512;

  explicit TextScreen(int rows = 25, std::uint8_t startupAttribute = 0x07);

  int Rows() const { return rows_; }
  // A terminal that changes height keeps the top rows; new rows are blank, not
  // written, in the start-up attribute. A screen that does not scroll never
  // gives up a row: it only grows.
  void Resize(int rows);

  // 1-based column and row; nothing outside the screen is ever returned.
  const Cell& At(int column, int row) const { return cells_[Clamped(column, row)]; }
  // True when the program put a character in this cell (a blank included);
  // false when the cell was only cleared, scrolled in, or never touched.
  bool Written(int column, int row) const { return written_[Clamped(column, row)] != 0; }
  // A cell not written, blank on the start-up background (cleared, wiped or
  // scrolled in while that background was current; the colour of a blank's
  // text shows nowhere): it shows the screen's own colours, not the program's.
  bool KeepsStartupLook(int column, int row) const {
    const std::size_t i = Clamped(column, row);
    return written_[i] == 0 && IsStartupBlank(cells_[i]);
  }
  bool IsStartupBlank(const Cell& cell) const {
    return cell.character == ' ' && OnStartupBackground(cell.attribute);
  }
  bool OnStartupBackground(std::uint8_t attribute) const { return (attribute & 0x70) == (startupAttribute_ & 0x70); }
  // The character bytes of one row, 80 of them.
  Text RowText(int row) const;
  // One whole row, its cells and whether each was written, for a copy of the
  // screen that compares rows rather than cells. Row as for At.
  const Cell* RowCells(int row) const { return &cells_[Clamped(1, row)]; }
  const std::uint8_t* RowWritten(int row) const { return &written_[Clamped(1, row)]; }
  // Moves on whenever anything the row shows may have changed: its cells,
  // which of them were written, or what the start-up attribute makes of them.
  // Row as for At.
  std::uint64_t RowStamp(int row) const { return stamps_.Of(Clamped(1, row) / kColumns); }

  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  // Off-screen positions are ignored, as the BIOS does.
  void MoveCursorTo(int column, int row);

  std::uint8_t Attribute() const { return attribute_; }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  std::uint8_t StartupAttribute() const { return startupAttribute_; }
  // Takes the cell under the cursor, blink bit cleared, as the start-up attribute
  // and makes it current.
  void TakeStartupAttribute();

  // One byte at the cursor with the DOS teletype meaning of 07h, 08h, 0Ah and 0Dh.
  // Returns true when the byte was a bell (07h), which puts nothing on the screen.
  bool Put(std::uint8_t byte);
  // Puts the bytes one after the other up to and including the first bell;
  // returns how many were put.
  std::size_t PutText(std::string_view text);
  // Blanks `count` cells from the cursor on in the current attribute, the
  // cursor moving as for written text; the cells count as cleared, not written.
  void Blank(int count);
  void LineEnd();
  void Clear();

  // Off: a line end or a wrap on the bottom row adds a row below it instead of
  // scrolling, so what is on the screen stays where it is; a terminal shows the
  // top rows of such a screen and cuts the rest.
  void SetScrolling(bool on) { scrolling_ = on; }
  bool Scrolling() const { return scrolling_; }

  // The area holds the DOS bytes; which cells were written is kept by the
  // screen itself from its last Save.
  void Save(ScreenSaveArea& area);
  void Restore(const ScreenSaveArea& area);

  // Called just before a scroll drops the top row.
  std::function<void()> onScroll;
  // Counts every scroll, so a mirror of the screen can tell how far it moved.
  std::uint64_t ScrollCount() const { return scrolls_; }

 private:
  void NextRow();
  std::size_t Index(int column, int row) const {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }
  std::size_t Clamped(int column, int row) const {
    return Index(column < 1 ? 1 : column > kColumns ? kColumns : column, row < 1 ? 1 : row > rows_ ? rows_ : row);
  }

  int rows_;
  std::vector<Cell> cells_;
  // One byte per cell rather than a bit: the renderer reads them all every pass.
  std::vector<std::uint8_t> written_;
  std::vector<std::uint8_t> savedWritten_;
  RowStamps stamps_;
  bool saved_ = false;
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attribute_;
  std::uint8_t startupAttribute_;
  bool scrolling_ = true;
  std::uint64_t scrolls_ = 0;
};

}  // namespace tarvole
